// SPDX-License-Identifier: MIT
// A real orvanta.exe under Wine, for the tests that start the program: a copy in a fresh
// application folder (with the files it needs beside it), the settings folders of the test's own,
// its standard output and error in files, and its windows looked at from here, as another program
// sees them (EnumWindows, GetWindowLongPtrW).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

namespace orvanta::wintest {

// Wine starts programs slowly on a loaded machine: generous deadlines, never fixed waits.
inline constexpr auto kProgramDeadline = std::chrono::seconds(90);

// The name the program looks for in binaries\backend.
inline const std::wstring kServerName = L"orvanta_backend-x86_64-pc-windows-msvc.exe";

struct ProgramWindows {
    HWND splash = nullptr;  // the frameless one
    HWND main = nullptr;    // the one with a frame
};
ProgramWindows windows_of(DWORD process);
// Every top-level window of the process of the shell's own class.
int shell_window_count(DWORD process);
// The text of the first child window of `parent`.
std::wstring child_text(HWND parent);
bool process_named_is_running(const std::wstring& name);

struct ProgramOptions {
    // The built executable, copied in as orvanta.exe.
    fs::path program;
    // The probe as the analysis server in binaries\backend.
    bool with_server = false;
    // Standard output and error to files; false: no standard handles at all.
    bool redirect = true;
    // Copied into the application folder beside orvanta.exe (file names kept).
    std::vector<fs::path> beside;
    // The working folder; the application folder when empty.
    fs::path working_directory;
    // Put first on the program's PATH when not empty.
    fs::path path_folder;
    // Written to the settings file first ("fr" or "en"); none when empty.
    std::string language;
};

class Program {
public:
    explicit Program(ProgramOptions options);
    DWORD id() const { return process_.id(); }
    HANDLE process() const { return process_.handle(); }
    bool running() const { return process_.running(); }
    const fs::path& folder() const { return app_dir_.path(); }
    fs::path server_folder() const { return app_dir_.path() / L"binaries" / L"backend"; }
    fs::path local_app_data() const { return settings_.path() / L"local"; }
    fs::path out() const { return settings_.path() / L"stdout.txt"; }
    fs::path err() const { return settings_.path() / L"stderr.txt"; }
    std::optional<DWORD> wait_for_exit() const { return process_.wait_for_exit(); }
    // Another start of the same program from the same folder, its output to `output_folder`.
    void start_again(StartedProcess& process, const fs::path& output_folder);

private:
    void start_into(StartedProcess& process, const fs::path& out_file, const fs::path& err_file);

    ProgramOptions options_;
    TempFolder app_dir_;
    TempFolder settings_;
    StartedProcess process_;  // after the folders: ended before they go
};

}  // namespace orvanta::wintest
