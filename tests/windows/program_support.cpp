// SPDX-License-Identifier: MIT
#include "program_support.hpp"

#include <gtest/gtest.h>

// After windows.h, which defines the types it uses.
#include <tlhelp32.h>

namespace orvanta::wintest {

namespace {

using platform::win32::UniqueHandle;

// Calls visit(hwnd) for each top-level window of the process whose class is "OrvantaWindow".
// EnumWindows lists hidden windows too, so visibility plays no part in the functions built on
// this.
template <class Visit>
void for_each_shell_window(DWORD process, Visit visit) {
    // The callback is a plain function pointer and cannot capture, so the process and the visitor
    // travel through the LPARAM. A local is enough, because EnumWindows makes its calls before it
    // returns.
    struct Search {
        DWORD process;
        Visit* visit;
    } search{process, &visit};
    ::EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            // Zeroed, so a failed call leaves an empty name that matches nothing. A class name too
            // long for the buffer is cut, but 63 characters still cannot equal the 13 looked for.
            wchar_t name[64] = {};
            ::GetClassNameW(hwnd, name, 64);
            if (owner == search.process && std::wstring(name) == L"OrvantaWindow") (*search.visit)(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
}

}  // namespace

ProgramWindows windows_of(DWORD process) {
    ProgramWindows found;
    for_each_shell_window(process, [&](HWND hwnd) {
        // The popup style alone tells the two windows apart. If several windows are of one kind,
        // the last one listed is kept.
        if (::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_POPUP) {
            found.splash = hwnd;
        } else {
            found.main = hwnd;
        }
    });
    return found;
}

int shell_window_count(DWORD process) {
    int count = 0;
    for_each_shell_window(process, [&](HWND) { ++count; });
    return count;
}

std::wstring child_text(HWND parent) {
    std::wstring text;
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t buffer[512] = {};
            ::GetWindowTextW(child, buffer, 512);
            *reinterpret_cast<std::wstring*>(data) = buffer;
            // Stops after the first child, so the result is that child's text, cut at 511
            // characters, or empty when the parent has no children.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

bool process_named_is_running(const std::wstring& name) {
    UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        // The entry holds a file name without its folder, so name must be one too. The comparison
        // ignores case.
        if (::CompareStringOrdinal(entry.szExeFile, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
    }
    return false;
}

Program::Program(ProgramOptions options) : options_(std::move(options)), app_dir_(L"-Orvanta \u00E9t\u00E9") {
    // Copied under a fixed name whatever the source is called, since start_into launches
    // orvanta.exe from this folder.
    fs::copy_file(options_.program, app_dir_.path() / L"orvanta.exe");
    for (const fs::path& file : options_.beside) fs::copy_file(file, app_dir_.path() / file.filename());
    if (options_.with_server) {
        fs::create_directories(server_folder());
        // The probe stands in for the server. Started without arguments, it writes its report to
        // its working folder and keeps running.
        fs::copy_file(resource(L"windows_probe.exe"), server_folder() / kServerName);
    }
    fs::create_directories(local_app_data());
    if (!options_.language.empty()) {
        fs::create_directories(local_app_data() / L"Orvanta");
        write_bytes(local_app_data() / L"Orvanta" / L"config.json",
                    "{\"language\": \"" + options_.language + "\"}");
    }
    // Set in this process, as start_into is given no variables to pass on. These objects must stay
    // in scope until the start at the end.
    ScopedVariable local(L"LOCALAPPDATA", local_app_data().native());
    ScopedVariable roaming(L"APPDATA", (settings_.path() / L"roaming").native());
    // Declared outside the condition so that the changed PATH lasts until the start.
    std::optional<ScopedVariable> path;
    if (!options_.path_folder.empty()) {
        // 32767 characters is the longest value Windows allows for a variable.
        wchar_t inherited[32767] = {};
        ::GetEnvironmentVariableW(L"PATH", inherited, 32767);
        // Put in front, so that programs in this folder are found before others of the same name.
        path.emplace(L"PATH", options_.path_folder.native() + L";" + inherited);
    }
    start_into(process_, out(), err());
}

void Program::start_again(StartedProcess& process, const fs::path& output_folder) {
    // Separate files, because CREATE_ALWAYS would empty those of the first process.
    start_into(process, output_folder / L"stdout.txt", output_folder / L"stderr.txt");
}

void Program::start_into(StartedProcess& process, const fs::path& out_file, const fs::path& err_file) {
    // The handles must be inheritable, or Windows refuses them in the handle list below.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    // The sharing flags let a test read the file while the program still writes to it.
    UniqueHandle out(::CreateFileW(out_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    UniqueHandle err(::CreateFileW(err_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(out.valid() && err.valid());
    // Only these two handles are inherited: nothing else of this test (its listening socket)
    // may live on in the program.
    HANDLE inherited[] = {out.get(), err.get()};
    // The first call is expected to fail and only yields the size needed for the list.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    ASSERT_TRUE(::InitializeProcThreadAttributeList(attributes, 1, 0, &size));
    // The list keeps a pointer to the array and no copy, so inherited must outlive the start.
    ASSERT_TRUE(::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                            sizeof inherited, nullptr, nullptr));
    const bool redirect = options_.redirect;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    // Without redirection the two files are still created but the program gets neither handle.
    if (redirect) {
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdOutput = out.get();
        startup.StartupInfo.hStdError = err.get();
        startup.lpAttributeList = attributes;
    }
    const fs::path program = app_dir_.path() / L"orvanta.exe";
    const fs::path working =
        options_.working_directory.empty() ? app_dir_.path() : options_.working_directory;
    // The quotes are needed because the folder's name contains a space.
    const Result<void> started =
        process.start(program, L"\"" + program.native() + L"\"", working, startup.StartupInfo, redirect,
                      redirect ? EXTENDED_STARTUPINFO_PRESENT : 0);
    ::DeleteProcThreadAttributeList(attributes);
    ASSERT_TRUE(started) << started.error();
}

}  // namespace orvanta::wintest
