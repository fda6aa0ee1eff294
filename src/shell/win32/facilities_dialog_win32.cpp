// SPDX-License-Identifier: MIT
// The "dialog" facility: the system's open and save dialogs (file_dialogs.cpp), modal to the
// calling page's window. The dialog runs its own message loop until the user answers, so the
// page's promise is answered afterwards: with the chosen path(s), or null when the user cancels.
#include "platform/platform.hpp"
#include "shell/win32/facilities_win32.hpp"
#include "shell/win32/file_dialogs.hpp"

namespace orvanta::shell::win32 {

using nlohmann::json;

namespace {

// One dialog at a time: the dialog's loop keeps answering the page, and a second request while
// the user is still choosing would stack modal dialogs on one window.
bool g_dialog_open = false;

// filters: [{ "name": "Images", "extensions": ["png", "jpg"] }, ...]
Result<std::vector<FileFilter>> filters_arg(const json& args, const std::string& operation) {
    // A missing or null `filters` gives an empty list, while one malformed entry rejects the whole
    // argument, so the dialog never opens with only part of the filters asked for.
    std::vector<FileFilter> filters;
    auto found = args.find("filters");
    if (found == args.end() || found->is_null()) return filters;
    const std::string invalid = operation + ": invalid args `filters`: expected an array of { name, extensions } objects";
    if (!found->is_array()) return make_error(invalid);
    for (const json& filter : *found) {
        // The contains() test has to come before the subscript: `filter` is const, and reading a
        // missing key of a const json object with [] is undefined.
        if (!filter.is_object() || !filter.contains("extensions") || !filter["extensions"].is_array())
            return make_error(invalid);
        // The name is only a label, so a missing or non-string one becomes empty instead of an
        // error; the extensions below are checked strictly.
        const json name = filter.value("name", json());
        FileFilter decoded{name.is_string() ? platform::win32::widen(name.get<std::string>()) : L"", {}};
        for (const json& extension : filter["extensions"]) {
            if (!extension.is_string()) return make_error(invalid);
            decoded.extensions.push_back(platform::win32::widen(extension.get<std::string>()));
        }
        filters.push_back(std::move(decoded));
    }
    return filters;
}

struct CommonArgs {
    std::wstring title;
    std::filesystem::path default_path;
    std::vector<FileFilter> filters;
};

// `args` is an object: the facility table makes sure of it.
Result<CommonArgs> common_args(const json& args, const std::string& operation, const char* default_title) {
    // The default title stays unless the page gives one of its own.
    CommonArgs common{platform::win32::widen(default_title), {}, {}};
    // Null counts as absent here and for `default_path`, so a page can pass optional values
    // through without removing the empty ones.
    if (args.contains("title") && !args["title"].is_null()) {
        auto title = facilities::text_arg(args, "title", operation);
        if (!title) return make_error(title.error());
        common.title = platform::win32::widen(title.value());
    }
    if (args.contains("default_path") && !args["default_path"].is_null()) {
        auto path = facilities::path_arg(args, "default_path", operation);
        if (!path) return make_error(path.error());
        common.default_path = std::move(path.value());
    }
    auto filters = filters_arg(args, operation);
    if (!filters) return make_error(filters.error());
    common.filters = std::move(filters.value());
    return common;
}

json path_json(const std::filesystem::path& path) { return platform::path_to_utf8(path); }

// Runs `ask` with the flag raised and hands back its answer. The flag is a plain bool without a
// lock, so the calls must all come from one thread; what it guards against is re-entry, when the
// dialog's own loop dispatches another request.
template <class Ask>
CommandResult while_open(const std::string& operation, Ask ask) {
    if (g_dialog_open) return make_error(operation + ": another file dialog is open");
    // Raised before ask(), because a second request can arrive while ask() is still running.
    g_dialog_open = true;
    CommandResult answer = ask();
    g_dialog_open = false;
    return answer;
}

// The arguments are decoded before while_open, so an invalid argument is reported as such even
// while another dialog is open.
CommandResult open(const json& args, HWND owner) {
    const std::string operation = "dialog.open";
    auto multiple = facilities::flag_arg(args, "multiple", operation, false);
    if (!multiple) return make_error(multiple.error());
    auto directory = facilities::flag_arg(args, "directory", operation, false);
    if (!directory) return make_error(directory.error());
    auto common = common_args(args, operation, "Open");
    if (!common) return make_error(common.error());
    // Filled by position: the order must stay that of the fields of OpenDialogOptions.
    OpenDialogOptions options{common.value().title, common.value().default_path, common.value().filters,
                              multiple.value(), directory.value()};
    return while_open(operation, [&]() -> CommandResult {
        auto chosen = ask_open_paths(owner, options);
        if (!chosen) return make_error(operation + ": " + chosen.error());
        // A cancelled dialog and an empty selection look the same to the page: both are null.
        if (!chosen.value() || chosen.value()->empty()) return json(nullptr);
        // The answer's shape follows the request, not the number of files chosen. One chosen file
        // is a plain string without `multiple`, and an array of one string with it.
        if (!options.multiple) return path_json(chosen.value()->front());
        json paths = json::array();
        for (const std::filesystem::path& path : *chosen.value()) paths.push_back(path_json(path));
        return paths;
    });
}

CommandResult save(const json& args, HWND owner) {
    const std::string operation = "dialog.save";
    auto common = common_args(args, operation, "Save");
    if (!common) return make_error(common.error());
    SaveDialogOptions options{common.value().title, common.value().default_path, common.value().filters};
    // The lambda names its return type because its returns differ, an error in one place and json
    // in the other.
    return while_open(operation, [&]() -> CommandResult {
        auto chosen = ask_save_path(owner, options);
        if (!chosen) return make_error(operation + ": " + chosen.error());
        return chosen.value() ? path_json(*chosen.value()) : json(nullptr);
    });
}

}  // namespace

// The keys are the bare names; the "dialog." prefix in the error texts matches the name under
// which install_facilities files this table.
facilities::OperationTable dialog_operations(WindowByLabel window_by_label) {
    using Run = CommandResult (*)(const json&, HWND);
    // Binds one of the functions above to the window lookup. Both are captured by value, so the
    // resulting operation can outlive this call.
    auto operation = [window_by_label](Run run) -> facilities::Operation {
        return [window_by_label, run](const json& args, const bridge::PageLocation& caller) -> CommandResult {
            // The lookup happens at each call, so the label is resolved to the window of that
            // moment. Without a window the owner is null and the dialog still opens, modal to
            // nothing, whereas the window queries answer with an error.
            HWND owner = window_by_label ? window_by_label(caller.window_label) : nullptr;
            return run(args, owner);
        };
    };
    return {{"open", operation(open)}, {"save", operation(save)}};
}

}  // namespace orvanta::shell::win32
