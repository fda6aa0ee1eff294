// SPDX-License-Identifier: MIT
// The file-system facility: every path is allowed (file scope "**"). Errors are clear texts that
// name the operation and the path and end with the system's error text. Every write, the copy
// included, replaces its target atomically, so a failure never leaves a half-written file.
#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "shell/facilities/facilities.hpp"

namespace orvanta::shell::facilities {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Carries out the file operations a page asks for and turns failures into error texts. Each
// handler decodes its arguments, stops at the first bad one, and only then touches the disk,
// through the platform layer or the std::filesystem calls that report by error code instead of
// throwing. The handlers that write file contents all end in write_bytes(). Which table a caller
// gets is settled once, in file_system_operations(): the real handlers, or refusals under the same
// names.
std::string os_text(const std::error_code& code) {
    if (code.category() == std::system_category()) return platform::system_error_text(code.value());
    return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

std::string quoted(const fs::path& path) {
    // Built by appending: GCC 12 at -O2 warns (-Wrestrict, wrongly) on "\"" + text + "\"".
    std::string text(1, '"');
    text += platform::path_to_utf8(path);
    text += '"';
    return text;
}

// Gives every message one shape, for example: fs.read_file: cannot read "/tmp/a": followed by the
// reason.
Error failure(std::string_view operation, std::string_view action, const fs::path& path,
              const std::string& why) {
    return make_error(std::string(operation) + ": cannot " + std::string(action) + " " + quoted(path) + ": " +
                      why);
}

// For calls that report by std::error_code; the code is put into words by os_text() and the other
// overload builds the sentence.
Error failure(std::string_view operation, std::string_view action, const fs::path& path,
              const std::error_code& code) {
    return failure(operation, action, path, os_text(code));
}

// These codes carry the generic category, so os_text() takes its second branch, using message()
// and appending the number.
std::error_code errc(std::errc value) { return std::make_error_code(value); }

// "symlink" can come out only for a status taken with symlink_status(); a status that followed the
// link would show its target's type. Sockets, pipes and devices are "other".
const char* kind_of(const fs::file_status& status) {
    switch (status.type()) {
        case fs::file_type::directory:
            return "directory";
        case fs::file_type::regular:
            return "file";
        case fs::file_type::symlink:
            return "symlink";
        default:
            return "other";
    }
}

CommandResult read_file(const json& args, const bridge::PageLocation&) {
    auto path = path_arg(args, "path", "fs.read_file");
    if (!path) return make_error(path.error());
    auto bytes = platform::read_file(path.value());
    if (!bytes) return failure("fs.read_file", "read", path.value(), bytes.error());
    // A JSON string must be valid UTF-8, which arbitrary bytes need not be, hence base64.
    return json(base64_encode(bytes.value()));
}

CommandResult read_text_file(const json& args, const bridge::PageLocation&) {
    auto path = path_arg(args, "path", "fs.read_text_file");
    if (!path) return make_error(path.error());
    auto text = platform::read_text_file(path.value());
    if (!text) return failure("fs.read_text_file", "read", path.value(), text.error());
    return json(std::move(text).value());
}

// Shared by the writing handlers and copy_file, so the caller passes its own operation name for
// the error text. Success is answered with null.
CommandResult write_bytes(std::string_view operation, const fs::path& path, std::string_view bytes) {
    if (auto written = platform::write_file_atomic(path, bytes); !written) {
        return failure(operation, "write", path, written.error());
    }
    return json(nullptr);
}

CommandResult write_file(const json& args, const bridge::PageLocation&) {
    auto path = path_arg(args, "path", "fs.write_file");
    if (!path) return make_error(path.error());
    auto data = text_arg(args, "data", "fs.write_file");
    if (!data) return make_error(data.error());
    // Decoded before the write starts, so text that is not base64 leaves an existing target
    // untouched.
    auto bytes = base64_decode(data.value());
    if (!bytes) return make_error("fs.write_file: invalid args `data`: expected base64 text");
    return write_bytes("fs.write_file", path.value(), *bytes);
}

CommandResult write_text_file(const json& args, const bridge::PageLocation&) {
    auto path = path_arg(args, "path", "fs.write_text_file");
    if (!path) return make_error(path.error());
    auto contents = text_arg(args, "contents", "fs.write_text_file");
    if (!contents) return make_error(contents.error());
    return write_bytes("fs.write_text_file", path.value(), contents.value());
}

CommandResult read_dir(const json& args, const bridge::PageLocation&) {
    auto path = path_arg(args, "path", "fs.read_dir");
    if (!path) return make_error(path.error());
    std::error_code code;
    // A path that is missing or is not a folder is reported through `code` here, before any entry
    // is read.
    fs::directory_iterator entries(path.value(), code);
    if (code) return failure("fs.read_dir", "list", path.value(), code);
    std::vector<std::pair<std::string, std::string>> found;
    // The forms that report through `code`: the range-for's increment throws when the folder
    // goes away mid-read (or /proc/<pid>/fd as its process ends), which would end the shell.
    for (; entries != fs::directory_iterator(); entries.increment(code)) {
        if (code) return failure("fs.read_dir", "list", path.value(), code);
        std::error_code kind_code;
        // Looks at the entry itself, so a link is listed as "symlink" even when its target is
        // gone. The separate code keeps one unreadable entry from failing the whole listing; it is
        // listed as "other".
        const fs::file_status status = entries->symlink_status(kind_code);
        found.emplace_back(platform::path_to_utf8(entries->path().filename()),
                           kind_code ? "other" : kind_of(status));
    }
    // A failed increment makes the iterator equal to the end, so the loop simply stops. Without
    // this check a partial listing would be returned as a complete one.
    if (code) return failure("fs.read_dir", "list", path.value(), code);
    // The iterator gives entries in no specified order. Pairs compare by name first, byte by byte,
    // so "B" comes before "a".
    std::sort(found.begin(), found.end());
    json listing = json::array();
    // The references are not const so that the strings can be moved out. The JSON library reads a
    // list of pairs with text keys as an object, so each entry has the members "name" and "kind".
    for (auto& [name, kind] : found)
        listing.push_back({{"name", std::move(name)}, {"kind", std::move(kind)}});
    return listing;
}

CommandResult copy_file(const json& args, const bridge::PageLocation&) {
    auto from = path_arg(args, "from", "fs.copy_file");
    if (!from) return make_error(from.error());
    auto to = path_arg(args, "to", "fs.copy_file");
    if (!to) return make_error(to.error());
    // The source is held in memory as a whole before the target is written, so a failed read
    // leaves the target as it was. Only the contents are passed on, not the source's permissions
    // or times.
    auto bytes = platform::read_file(from.value());
    if (!bytes) return failure("fs.copy_file", "read", from.value(), bytes.error());
    return write_bytes("fs.copy_file", to.value(), bytes.value());
}

CommandResult create_dir(const json& args, const bridge::PageLocation&) {
    auto path = path_arg(args, "path", "fs.create_dir");
    if (!path) return make_error(path.error());
    auto recursive = flag_arg(args, "recursive", "fs.create_dir", false);
    if (!recursive) return make_error(recursive.error());
    // This branch returns on its own, so the existing-folder check further down applies only to
    // the plain form.
    if (recursive.value()) {
        if (auto made = platform::create_directories(path.value()); !made) {
            return failure("fs.create_dir", "create the folder", path.value(), made.error());
        }
        return json(nullptr);
    }
    std::error_code code;
    // create_directory reports an existing folder as "nothing to do"; a page asking for a new
    // folder should hear that one is already there.
    if (!fs::create_directory(path.value(), code) && !code) code = errc(std::errc::file_exists);
    // Covers both a failure from the system and the file_exists code set just above.
    if (code) return failure("fs.create_dir", "create the folder", path.value(), code);
    return json(nullptr);
}

CommandResult remove_dir(const json& args, const bridge::PageLocation&) {
    auto path = path_arg(args, "path", "fs.remove_dir");
    if (!path) return make_error(path.error());
    auto recursive = flag_arg(args, "recursive", "fs.remove_dir", false);
    if (!recursive) return make_error(recursive.error());
    std::error_code code;
    // The link itself is examined, not its target: a link to a folder is refused as not a
    // directory, and the folder it points to is left alone.
    const fs::file_status status = fs::symlink_status(path.value(), code);
    if (code) return failure("fs.remove_dir", "remove the folder", path.value(), code);
    if (status.type() != fs::file_type::directory) {
        return failure("fs.remove_dir", "remove the folder", path.value(), errc(std::errc::not_a_directory));
    }
    if (recursive.value()) {
        // Deletes the contents depth first; links found inside are removed without being followed.
        fs::remove_all(path.value(), code);
    } else {
        // Fails on a folder that still has entries, so without `recursive` only an empty one can
        // go.
        fs::remove(path.value(), code);
    }
    // After a recursive removal, an error here does not mean nothing happened: entries deleted
    // before the failure stay deleted.
    if (code) return failure("fs.remove_dir", "remove the folder", path.value(), code);
    return json(nullptr);
}

CommandResult remove_file(const json& args, const bridge::PageLocation&) {
    auto path = path_arg(args, "path", "fs.remove_file");
    if (!path) return make_error(path.error());
    std::error_code code;
    // A link to a folder has the type symlink here, so it passes the folder check and the link
    // alone is removed.
    const fs::file_status status = fs::symlink_status(path.value(), code);
    if (code) return failure("fs.remove_file", "remove", path.value(), code);
    // fs::remove would take an empty folder too; removing folders is remove_dir's business.
    if (status.type() == fs::file_type::directory) {
        return failure("fs.remove_file", "remove", path.value(), errc(std::errc::is_a_directory));
    }
    fs::remove(path.value(), code);
    if (code) return failure("fs.remove_file", "remove", path.value(), code);
    return json(nullptr);
}

CommandResult rename(const json& args, const bridge::PageLocation&) {
    auto from = path_arg(args, "from", "fs.rename");
    if (!from) return make_error(from.error());
    auto to = path_arg(args, "to", "fs.rename");
    if (!to) return make_error(to.error());
    std::error_code code;
    // An existing file at the new path is replaced. Nothing is copied, so a move to another file
    // system can fail here, and the error names only the old path.
    fs::rename(from.value(), to.value(), code);
    if (code) return failure("fs.rename", "rename", from.value(), code);
    return json(nullptr);
}

CommandResult exists(const json& args, const bridge::PageLocation&) {
    auto path = path_arg(args, "path", "fs.exists");
    if (!path) return make_error(path.error());
    // Only a bad argument gives an error; otherwise the answer is a boolean.
    return json(platform::path_exists(path.value()));
}

CommandResult out_of_scope(const json&, const bridge::PageLocation&, std::string_view scope) {
    return make_error("fs: the file scope \"" + std::string(scope) + "\" is not supported");
}

}  // namespace

OperationTable file_system_operations(std::string_view file_scope) {
    // Built whatever the scope is, because the refusing table takes its names from it: an
    // operation added here is refused under other scopes without further work.
    const OperationTable operations = {
        {"read_file", read_file},     {"read_text_file", read_text_file},
        {"write_file", write_file},   {"write_text_file", write_text_file},
        {"read_dir", read_dir},       {"copy_file", copy_file},
        {"create_dir", create_dir},   {"remove_dir", remove_dir},
        {"remove_file", remove_file}, {"rename", rename},
        {"exists", exists},
    };
    if (file_scope == "**") return operations;
    // Only "every path" is configured; any other scope would need a matcher we do not have,
    // so refuse everything rather than allow too much.
    OperationTable refused;
    for (const auto& [name, operation] : operations) {
        // The scope is copied into the handler, since the view passed in may be gone by the time a
        // page calls it.
        refused[name] = [scope = std::string(file_scope)](const json& args,
                                                          const bridge::PageLocation& caller) {
            return out_of_scope(args, caller, scope);
        };
    }
    return refused;
}

}  // namespace orvanta::shell::facilities
