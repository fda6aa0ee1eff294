// SPDX-License-Identifier: MIT
// The open and save dialogs through the common item dialog (IFileOpenDialog, IFileSaveDialog).
#include "shell/win32/file_dialogs.hpp"

#include <shobjidl.h>
#include <wrl/client.h>

#include <string_view>

#include "platform/platform.hpp"

namespace orvanta::shell::win32 {

namespace {

using Microsoft::WRL::ComPtr;
namespace fs = std::filesystem;

// The dialog is a COM object of a single-threaded apartment. The thread may be in one already
// (the web view needs one too); otherwise it is in one for the dialog's duration.
class ApartmentForDialog {
public:
    // Also succeeds, with S_FALSE, when the thread is already in such an apartment, and that
    // success needs its own CoUninitialize. It fails when the thread is in an apartment of the
    // other kind; nothing was entered then, so the destructor must not leave.
    ApartmentForDialog() : entered_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ApartmentForDialog() {
        if (SUCCEEDED(entered_)) ::CoUninitialize();
    }
    // A copy would call CoUninitialize a second time for one entry.
    ApartmentForDialog(const ApartmentForDialog&) = delete;
    ApartmentForDialog& operator=(const ApartmentForDialog&) = delete;

private:
    HRESULT entered_;
};

Error failure(std::string_view what, HRESULT code) {
    return make_error("the file dialog " + std::string(what) + ": " +
                      platform::win32::error_from_code(static_cast<DWORD>(code)).message);
}

// `specs` holds bare pointers, into `patterns` and into the names of the caller's filters. Both
// must live until SetFileTypes has returned, and a copy of this structure would still point into
// the original.
struct FilterSpecs {
    std::vector<std::wstring> patterns;
    std::vector<COMDLG_FILTERSPEC> specs;
};

FilterSpecs filter_specs(const std::vector<FileFilter>& filters) {
    FilterSpecs result;
    // Without the reserve, a growing vector would move its strings, and short strings keep their
    // characters inside the object, so earlier pointers would dangle.
    result.patterns.reserve(filters.size());  // the specs point into the patterns
    for (const FileFilter& filter : filters) {
        result.patterns.push_back(filter_pattern(filter.extensions));
        result.specs.push_back({filter.name.c_str(), result.patterns.back().c_str()});
    }
    return result;
}

// The folder the dialog opens in; a folder that cannot be found leaves the dialog's own choice.
void start_in(IFileDialog& dialog, const fs::path& folder) {
    if (folder.empty()) return;
    ComPtr<IShellItem> item;
    // The result of SetFolder is ignored as well: the starting folder is a convenience and no
    // reason to refuse the dialog.
    if (SUCCEEDED(::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_PPV_ARGS(&item))))
        dialog.SetFolder(item.Get());
}

// The title and the filters are borrowed from the caller's options, so a Setup must not outlive
// them; the folder and the name are its own copies.
struct Setup {
    const std::wstring& title;
    const std::vector<FileFilter>& filters;
    fs::path folder;
    fs::path name;
    FILEOPENDIALOGOPTIONS options;
};

// Applies everything that has to be set before Show. Refused options or filters end the attempt,
// since the dialog would then offer something other than what was asked; a title, folder or name
// that does not take is let pass.
Result<void> prepare(IFileDialog& dialog, const Setup& setup) {
    FILEOPENDIALOGOPTIONS options = 0;
    if (HRESULT read = dialog.GetOptions(&options); FAILED(read)) return failure("has no options", read);
    // Added to the dialog's defaults and not put in their place. FOS_FORCEFILESYSTEM limits the
    // choice to items with a file system path, which path_of relies on.
    if (HRESULT set = dialog.SetOptions(options | FOS_FORCEFILESYSTEM | setup.options); FAILED(set))
        return failure("refused its options", set);
    if (!setup.title.empty()) dialog.SetTitle(setup.title.c_str());
    const FilterSpecs filters = filter_specs(setup.filters);
    // Without filters the call is skipped, and the dialog shows files of every type.
    if (!filters.specs.empty()) {
        if (HRESULT set = dialog.SetFileTypes(static_cast<UINT>(filters.specs.size()), filters.specs.data());
            FAILED(set))
            return failure("refused its filters", set);
    }
    start_in(dialog, setup.folder);
    if (!setup.name.empty()) dialog.SetFileName(setup.name.c_str());
    return {};
}

Result<fs::path> path_of(IShellItem& item) {
    wchar_t* text = nullptr;
    if (HRESULT got = item.GetDisplayName(SIGDN_FILESYSPATH, &text); FAILED(got))
        return failure("gave no path", got);
    // The shell allocates the text and the caller frees it, so it is copied into the path before
    // being released.
    fs::path path(text);
    ::CoTaskMemFree(text);
    return path;
}

// Runs the dialog; false when the user cancelled it.
Result<bool> show(IFileDialog& dialog, HWND owner) {
    const HRESULT shown = dialog.Show(owner);
    // Cancelling arrives as a failing HRESULT, so it has to be recognised before the general
    // FAILED test, or it would be reported as an error.
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return false;
    if (FAILED(shown)) return failure("cannot be shown", shown);
    return true;
}

// A folder on its own starts there; anything else is a folder and a name.
std::pair<fs::path, fs::path> folder_and_name(const fs::path& path) {
    std::error_code code;
    // The overload with an error code does not throw: a path that does not exist or cannot be read
    // simply counts as no directory. An existing C:\Docs gives that folder and no name;
    // C:\Docs\report.txt gives C:\Docs and report.txt.
    if (path.empty() || fs::is_directory(path, code)) return {path, {}};
    return {path.parent_path(), path.filename()};
}

}  // namespace

// Accepts extensions as "png", ".png" or "*.png": {".png", "*.jpg"} becomes "*.png;*.jpg".
// Unusable entries are skipped, and when none is left the pattern is "*.*", so the filter shows
// everything and not nothing.
std::wstring filter_pattern(const std::vector<std::wstring>& extensions) {
    std::wstring pattern;
    for (std::wstring_view extension : extensions) {
        while (!extension.empty() && (extension.front() == L'.' || extension.front() == L'*'))
            extension.remove_prefix(1);
        // A ';' would split the entry in two: the dialog's pattern has no escape for it.
        if (extension.empty() || extension.find(L';') != std::wstring_view::npos) continue;
        // The separator goes before each entry but the first, so skipped entries leave no stray
        // ';'.
        if (!pattern.empty()) pattern += L';';
        pattern += L"*.";
        pattern += extension;
    }
    return pattern.empty() ? L"*.*" : pattern;
}

// Three outcomes: an error, an empty optional when the user cancels, or the chosen path. Nothing
// is written here; the file itself is left to the caller.
Result<std::optional<fs::path>> ask_save_path(HWND owner, const SaveDialogOptions& options) {
    // Declared before the COM pointers, so it is destroyed after them: the dialog and its items
    // must be released before CoUninitialize.
    ApartmentForDialog apartment;
    ComPtr<IFileSaveDialog> dialog;
    if (HRESULT made = ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
        FAILED(made))
        return failure("cannot be created", made);
    auto [folder, name] = folder_and_name(options.suggested);
    // Never over an existing file without asking.
    const Setup setup{options.title, options.filters, folder, name, FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST};
    // The prepared dialog's error is wrapped anew because the two Result types differ.
    if (auto prepared = prepare(*dialog.Get(), setup); !prepared) return Error{prepared.error()};
    auto chosen = show(*dialog.Get(), owner);
    if (!chosen) return Error{chosen.error()};
    if (!chosen.value()) return std::optional<fs::path>();
    ComPtr<IShellItem> item;
    if (HRESULT got = dialog->GetResult(&item); FAILED(got)) return failure("gave no answer", got);
    auto path = path_of(*item.Get());
    if (!path) return Error{path.error()};
    return std::optional<fs::path>(std::move(path.value()));
}

// Follows the same steps as ask_save_path, with a list as the answer; an empty optional means that
// the user cancelled.
Result<std::optional<std::vector<fs::path>>> ask_open_paths(HWND owner, const OpenDialogOptions& options) {
    ApartmentForDialog apartment;
    ComPtr<IFileOpenDialog> dialog;
    if (HRESULT made = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
        FAILED(made))
        return failure("cannot be created", made);
    auto [folder, name] = folder_and_name(options.start);
    // The path and the file must exist, so a name typed by hand that matches nothing is refused by
    // the dialog itself.
    FILEOPENDIALOGOPTIONS extra = FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST;
    if (options.multiple) extra |= FOS_ALLOWMULTISELECT;
    if (options.directory) extra |= FOS_PICKFOLDERS;
    const Setup setup{options.title, options.filters, folder, name, extra};
    if (auto prepared = prepare(*dialog.Get(), setup); !prepared) return Error{prepared.error()};
    auto chosen = show(*dialog.Get(), owner);
    if (!chosen) return Error{chosen.error()};
    if (!chosen.value()) return std::optional<std::vector<fs::path>>();
    ComPtr<IShellItemArray> items;
    // GetResults serves single and multiple selection alike, so one loop covers both.
    if (HRESULT got = dialog->GetResults(&items); FAILED(got)) return failure("gave no answer", got);
    DWORD count = 0;
    items->GetCount(&count);
    std::vector<fs::path> paths;
    for (DWORD index = 0; index < count; ++index) {
        ComPtr<IShellItem> item;
        // One item that cannot be read fails the whole answer: the caller never gets a list that
        // silently lacks some of the chosen files.
        if (HRESULT got = items->GetItemAt(index, &item); FAILED(got)) return failure("gave no answer", got);
        auto path = path_of(*item.Get());
        if (!path) return Error{path.error()};
        paths.push_back(std::move(path.value()));
    }
    return std::optional<std::vector<fs::path>>(std::move(paths));
}

}  // namespace orvanta::shell::win32
