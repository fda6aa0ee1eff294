// SPDX-License-Identifier: MIT
// The dispatcher: one row per command, walked in order; names compared byte for byte.
#include "commands/page_commands.hpp"

#include <array>
#include <span>

#include "commands/arguments.hpp"
#include "commands/file_commands.hpp"
#include "platform/log.hpp"
#include "platform/platform.hpp"

namespace orvanta::commands {

namespace {

std::vector<std::string>& relaunch_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

std::function<void()>& before_relaunch() {
    static std::function<void()> prepare;
    return prepare;
}

// Ends this process without the server stop sequence; the new instance starts its own server.
[[noreturn]] shell::CommandResult relaunch_app() {
    log::out("[Command] relaunch_app");
    if (before_relaunch()) before_relaunch()();
    if (auto executable = platform::current_executable()) {
        (void)platform::start_detached(*executable, relaunch_arguments());  // failure ignored: we end anyway
    }
    platform::exit_now(0);
}

using Arguments = std::vector<std::string>;

struct CommandRow {
    std::string_view name;
    std::span<const std::string_view> keys;  // examined in this order
    shell::CommandResult (*run)(const Arguments&);
    // Works on files only, so the shell may run it away from the windows' thread.
    bool off_main_thread = false;
};

constexpr std::string_view kPathKey[] = {"path"};
constexpr std::string_view kPathContentKeys[] = {"path", "content"};
constexpr std::string_view kLanguageKey[] = {"language"};

const CommandRow kCommands[] = {
    {"read_text_file", kPathKey, [](const Arguments& a) { return read_text_file(a[0]); }, true},
    {"write_text_file", kPathContentKeys, [](const Arguments& a) { return write_text_file(a[0], a[1]); },
     true},
    {"set_app_language", kLanguageKey, [](const Arguments& a) { return set_app_language(a[0]); }},
    {"get_app_language", {}, [](const Arguments&) { return get_app_language(); }},
    {"relaunch_app", {}, [](const Arguments&) -> shell::CommandResult { relaunch_app(); }},
};

}  // namespace

shell::CommandResult handle_page_command(const std::string& name, const nlohmann::json& args) {
    for (const CommandRow& row : kCommands) {
        if (name != row.name) continue;
        auto decoded = decode_string_arguments(row.name, args, row.keys);
        if (!decoded) return Error{decoded.error()};
        return row.run(decoded.value());
    }
    return Error{"command " + name + " not found"};
}

bool runs_off_main_thread(const std::string& name) {
    for (const CommandRow& row : kCommands) {
        if (name == row.name) return row.off_main_thread;
    }
    return false;
}

void set_relaunch_arguments(std::vector<std::string> arguments) {
    relaunch_arguments() = std::move(arguments);
}

void set_before_relaunch(std::function<void()> prepare) { before_relaunch() = std::move(prepare); }

}  // namespace orvanta::commands
