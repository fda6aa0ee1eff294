// SPDX-License-Identifier: MIT
// File dialogs: GtkFileChooserNative (the desktop portal's dialog where there is one), modal to
// the calling page's window. The dialog runs its own loop until the user answers, so the page's
// promise is answered afterwards: with the chosen path(s), or null when the user cancels.
#include <cctype>
#include <utility>

#include "shell/gtk/facilities_gtk.hpp"

namespace orvanta::shell::gtk {

using nlohmann::json;

namespace {

// One dialog at a time: a second request while the user is still choosing would stack modal
// dialogs on one window.
bool g_dialog_open = false;

// Releases the dialog on every way out of run_dialog, so the error returns need no cleanup of
// their own. A copy would release the same reference twice; keep it a single local.
template <class T>
struct GObjectHolder {
    T* object;
    ~GObjectHolder() {
        if (object != nullptr) g_object_unref(object);
    }
};

// "png" -> "*.[pP][nN][gG]": GTK 3 filters match patterns case-sensitively.
std::string pattern_of(std::string extension) {
    // Callers may write "png", ".png" or "*.png"; all three come down to "png".
    while (!extension.empty() && (extension.front() == '.' || extension.front() == '*'))
        extension.erase(0, 1);
    // Nothing left, as from "" or "*", means any file.
    if (extension.empty()) return "*";
    std::string pattern = "*.";
    for (char c : extension) {
        // The character functions are undefined for negative values, which a plain char can hold
        // for bytes above 127.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte) != 0) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(byte));
            pattern += static_cast<char>(std::toupper(byte));
            pattern += ']';
        } else if (c == '[' || c == ']' || c == '?' || c == '*' || c == '\\') {
            // Escaped so that the character matches itself instead of acting as a wildcard or
            // opening a set.
            pattern += '\\';
            pattern += c;
        } else {
            // Digits, dots and the like have no case: "7z" becomes "*.7[zZ]".
            pattern += c;
        }
    }
    return pattern;
}

// filters: [{ "name": "Images", "extensions": ["png", "jpg"] }, ...]
Result<void> add_filters(GtkFileChooser* chooser, const json& args, std::string_view operation) {
    auto found = args.find("filters");
    if (found == args.end() || found->is_null()) return {};
    const std::string invalid = std::string(operation) +
                                ": invalid args `filters`: expected an array of { name, extensions } objects";
    if (!found->is_array()) return make_error(invalid);
    for (const json& filter : *found) {
        // The order matters: operator[] on a const object needs the key to exist, so contains is
        // asked first.
        if (!filter.is_object() || !filter.contains("extensions") || !filter["extensions"].is_array()) {
            return make_error(invalid);
        }
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        // A missing name or one that is not a string gives an empty label, not an error; only
        // extensions are checked strictly.
        const json name = filter.value("name", json());
        gtk_file_filter_set_name(gtk_filter, name.is_string() ? name.get<std::string>().c_str() : "");
        for (const json& extension : filter["extensions"]) {
            if (!extension.is_string()) {
                // A new filter has only a floating reference. Sinking it makes it ours, and the
                // unref then frees it; filters already added belong to the chooser and go with the
                // dialog.
                g_object_unref(g_object_ref_sink(gtk_filter));
                return make_error(invalid);
            }
            gtk_file_filter_add_pattern(gtk_filter, pattern_of(extension.get<std::string>()).c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
    return {};
}

// A folder is simply opened. Otherwise a save to "/home/u/report.pdf" starts in "/home/u" with
// "report.pdf" typed in, while an open dialog selects that file.
Result<void> apply_default_path(GtkFileChooser* chooser, const json& args, std::string_view operation,
                                bool saving) {
    auto found = args.find("default_path");
    if (found == args.end() || found->is_null()) return {};
    auto path = facilities::path_arg(args, "default_path", operation);
    if (!path) return make_error(path.error());
    const std::filesystem::path& chosen = path.value();
    std::error_code code;
    // The error_code form gives false for a path that does not exist or cannot be read, so such a
    // path is handled as a file name.
    if (std::filesystem::is_directory(chosen, code)) {
        gtk_file_chooser_set_current_folder(chooser, chosen.c_str());
    } else if (saving) {
        // A bare name such as "report.pdf" has no parent; the dialog then keeps its own starting
        // folder.
        if (chosen.has_parent_path())
            gtk_file_chooser_set_current_folder(chooser, chosen.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, chosen.filename().c_str());
    } else {
        gtk_file_chooser_set_filename(chooser, chosen.c_str());
    }
    return {};
}

json chosen_paths(GtkFileChooser* chooser, bool multiple) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    json paths = json::array();
    for (GSList* item = files; item != nullptr; item = item->next) {
        // The json string is a copy, so the list can be freed below.
        paths.push_back(static_cast<const char*>(item->data));
    }
    g_slist_free_full(files, g_free);
    // With multiple the page gets an array even for one file, ["/a"]; without it the plain string
    // "/a".
    if (multiple) return paths;
    return paths.empty() ? json(nullptr) : paths.front();
}

// The table's operations keep these pointers for as long as they exist, so the texts must be
// string literals or live as long.
struct DialogRequest {
    const char* operation;
    GtkFileChooserAction action;
    const char* accept_label;
    const char* default_title;
};

// Arguments are read before the dialog is made, and each error return comes before g_dialog_open
// is set, so a bad call cannot leave the flag stuck.
CommandResult run_dialog(const DialogRequest& request, const json& args, GtkWindow* parent) {
    const std::string operation = request.operation;
    auto multiple = facilities::flag_arg(args, "multiple", operation, false);
    if (!multiple) return make_error(multiple.error());
    auto directory = facilities::flag_arg(args, "directory", operation, false);
    if (!directory) return make_error(directory.error());
    std::string title = request.default_title;
    // A null title counts as not given and keeps the default.
    if (args.contains("title") && !args["title"].is_null()) {
        auto given = facilities::text_arg(args, "title", operation);
        if (!given) return make_error(given.error());
        title = given.value();
    }
    if (g_dialog_open) return make_error(operation + ": another file dialog is open");

    GtkFileChooserAction action = request.action;
    // directory matters only for opening; a save request ignores it.
    if (action == GTK_FILE_CHOOSER_ACTION_OPEN && directory.value())
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    GObjectHolder<GtkFileChooserNative> dialog{
        gtk_file_chooser_native_new(title.c_str(), parent, action, request.accept_label, "_Cancel")};
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.object);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.object), TRUE);
    const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    if (saving) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    } else {
        // Set only when not saving, since a save has a single target; the last line of this
        // function leaves multiple out for the same reason.
        gtk_file_chooser_set_select_multiple(chooser, multiple.value());
    }
    if (auto added = add_filters(chooser, args, operation); !added) return make_error(added.error());
    if (auto applied = apply_default_path(chooser, args, operation, saving); !applied) {
        return make_error(applied.error());
    }

    // The nested loop goes on handling events, so a page can ask for another dialog before this
    // call returns. That request finds the flag set and gets an error.
    g_dialog_open = true;
    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.object));
    g_dialog_open = false;
    // Closing the dialog counts as cancelling: whatever is not an accept answers null.
    if (response != GTK_RESPONSE_ACCEPT) return json(nullptr);
    return chosen_paths(chooser, !saving && multiple.value());
}

}  // namespace

facilities::OperationTable dialog_operations(std::function<GtkWindow*(const std::string&)> window_by_label) {
    // Binds a fixed request to a handler. The inner function holds its own copies of the lookup
    // and the request, because it runs long after this one has returned.
    auto operation = [window_by_label](DialogRequest request) -> facilities::Operation {
        return [window_by_label, request](const json& args, const bridge::PageLocation& caller) -> CommandResult {
            // Looked up at each call, so the dialog belongs to the window that is asking; without
            // a lookup function it has no parent.
            GtkWindow* parent = window_by_label ? window_by_label(caller.window_label) : nullptr;
            return run_dialog(request, args, parent);
        };
    };
    return {
        {"open", operation({"dialog.open", GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "Open"})},
        {"save", operation({"dialog.save", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "Save"})},
    };
}

}  // namespace orvanta::shell::gtk
