// SPDX-License-Identifier: MIT
#include "commands/file_commands.hpp"

#include "platform/log.hpp"
#include "common/log_text.hpp"
#include "platform/platform.hpp"
#include "settings/config.hpp"

namespace orvanta::commands {

namespace {

// The OS would see a path cut short at its first NUL and act on another file.
constexpr std::string_view kNulInPath = "path contains a NUL character";

// The search covers the string's full length, so a NUL in the middle is found; a C string function
// would stop there and miss it.
bool contains_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

Result<std::string> read_text(const std::string& path) {
    // Checked before the conversion, so that no such path reaches the platform layer.
    if (contains_nul(path)) return Error{std::string(kNulInPath)};
    return platform::read_text_file(platform::path_from_utf8(path));
}

Result<void> write_text(const std::string& path, const std::string& content) {
    if (contains_nul(path)) return Error{std::string(kNulInPath)};
    // Atomic: a failure part-way leaves the previous content, never a half-written file.
    return platform::write_file_atomic(platform::path_from_utf8(path), content);
}

}  // namespace

// The command table allows this one to run on a worker thread. Escaping applies to the log line
// only; the file is looked up under the path as the page sent it.
shell::CommandResult read_text_file(const std::string& path) {
    log::out("[Command] read_text_file: " + log::escape_controls(path));
    auto text = read_text(path);
    if (!text) {
        log::out("  \u274C Error reading file: " + log::escape_controls(text.error()));
        // The page gets the error text as it came; only the logged copy is escaped.
        return Error{"Failed to read file: " + text.error()};
    }
    // The size has to be read before the text is moved into the answer below.
    log::out("  \u2705 File read: " + std::to_string(text.value().size()) + " bytes");
    return nlohmann::json(std::move(text).value());
}

// The log gets the size of the content, not the content itself.
shell::CommandResult write_text_file(const std::string& path, const std::string& content) {
    log::out("[Command] write_text_file: " + log::escape_controls(path) + " (" +
             std::to_string(content.size()) + " bytes)");
    if (auto written = write_text(path, content); !written) {
        log::out("  \u274C Error writing file: " + log::escape_controls(written.error()));
        return Error{"Failed to write file: " + written.error()};
    }
    log::out("  \u2705 File written successfully");
    // Success has no value to hand back, so the page receives JSON null.
    return nlohmann::json(nullptr);
}

shell::CommandResult set_app_language(const std::string& language) {
    log::out("[Command] set_app_language: " + log::escape_controls(language));
    // The whole record is loaded, one field changed and the record saved, so the other settings
    // are written back as they were loaded.
    settings::AppConfig config = settings::load_config();
    config.language = language;  // any text is accepted, the empty text included
    if (auto saved = settings::save_config(config); !saved) return Error{saved.error()};
    return nlohmann::json(nullptr);
}

// Loading on each call avoids a cached copy that set_app_language would have to keep in step.
shell::CommandResult get_app_language() { return nlohmann::json(settings::load_config().language); }

}  // namespace orvanta::commands
