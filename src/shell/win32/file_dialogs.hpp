// SPDX-License-Identifier: MIT
// The system's open and save dialogs (IFileOpenDialog, IFileSaveDialog), modal to a window of
// ours: the "dialog" facility and downloads both ask the user through them. Main thread only;
// each call runs the dialog's own message loop until the user answers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/windows/win32.hpp"

namespace orvanta::shell::win32 {

// One entry of the dialog's type list: "CSV" with {"csv"} shows the files ending in .csv (in any
// case: Windows matches names case-insensitively).
struct FileFilter {
    std::wstring name;
    std::vector<std::wstring> extensions;  // "csv" (a leading "." or "*." is ignored)
};

struct SaveDialogOptions {
    std::wstring title;                // empty: the dialog's own
    std::filesystem::path suggested;   // folder+name; a folder alone proposes no name
    std::vector<FileFilter> filters;
};

struct OpenDialogOptions {
    std::wstring title;                // empty: the dialog's own
    std::filesystem::path start;       // a folder to start in, or a file to preselect
    std::vector<FileFilter> filters;
    bool multiple = false;             // several may be chosen
    bool directory = false;            // folders instead of files
};

// The file the user chose to save to, modal to `owner`; nullopt when cancelled.
Result<std::optional<std::filesystem::path>> ask_save_path(HWND owner, const SaveDialogOptions& options);

// The files (or folders) the user chose, modal to `owner`; nullopt when cancelled.
Result<std::optional<std::vector<std::filesystem::path>>> ask_open_paths(HWND owner,
                                                                         const OpenDialogOptions& options);

// The dialog's pattern for a filter's extensions: {"png", ".JPG"} gives "*.png;*.JPG"; no
// extension (or only empty ones) gives "*.*".
std::wstring filter_pattern(const std::vector<std::wstring>& extensions);

}  // namespace orvanta::shell::win32
