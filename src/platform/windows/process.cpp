// SPDX-License-Identifier: MIT
// Windows: the running executable, child processes (start, terminate, wait), taskkill, restart.
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"

namespace orvanta::platform {

using win32::UniqueHandle;

// ---- Command lines and environment blocks ----------------------------------------------------

namespace win32 {

void append_quoted_argument(std::wstring& command_line, std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        command_line.append(argument);
        return;
    }
    // Backslashes are literal except in a run that ends at a quote (or at our closing quote),
    // where each must be doubled and the quote itself escaped.
    command_line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            command_line.append(backslashes * 2 + 1, L'\\');
        } else {
            command_line.append(backslashes, L'\\');
        }
        backslashes = 0;
        command_line.push_back(c);
    }
    command_line.append(backslashes * 2, L'\\');
    command_line.push_back(L'"');
}

std::wstring build_command_line(std::wstring_view program, const std::vector<std::wstring>& arguments) {
    std::wstring command_line = L"\"";
    command_line.append(program);
    command_line.push_back(L'"');
    for (const std::wstring& argument : arguments) {
        command_line.push_back(L' ');
        append_quoted_argument(command_line, argument);
    }
    return command_line;
}

namespace {

// The name part of "NAME=value". The hidden per-drive entries ("=C:=C:\\work") begin with '='.
std::wstring_view entry_name(std::wstring_view entry) {
    return entry.substr(0, entry.find(L'=', 1));
}

// Windows compares environment names ordinally, without regard to case.
int compare_names(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

}  // namespace

Result<std::wstring> build_environment_block(const std::vector<std::wstring>& inherited,
                                             const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
    std::vector<std::wstring> entries;
    for (const auto& [name, value] : extra) {
        if (name.empty() || name.find_first_of(std::wstring_view(L"=\0", 2)) != std::wstring::npos ||
            value.find(L'\0') != std::wstring::npos)
            return error_from_code(ERROR_INVALID_PARAMETER);
    }
    for (const std::wstring& entry : inherited) {
        bool replaced = false;
        for (const auto& extra_entry : extra) {
            if (compare_names(entry_name(entry), extra_entry.first) == CSTR_EQUAL) replaced = true;
        }
        if (!replaced && !entry.empty()) entries.push_back(entry);
    }
    for (const auto& [name, value] : extra) {
        // A later duplicate name wins, as a later SetEnvironmentVariable would.
        std::erase_if(entries, [&](const std::wstring& e) { return compare_names(entry_name(e), name) == CSTR_EQUAL; });
        entries.push_back(name + L"=" + value);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return compare_names(entry_name(a), entry_name(b)) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block.append(entry);
        block.push_back(L'\0');
    }
    // The block ends with an empty entry; an empty block still needs both terminators.
    if (entries.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

std::vector<std::wstring> current_environment_entries() {
    std::vector<std::wstring> entries;
    wchar_t* const strings = ::GetEnvironmentStringsW();
    if (strings == nullptr) return entries;
    for (const wchar_t* entry = strings; *entry != L'\0';) {
        std::wstring text(entry);
        entry += text.size() + 1;
        entries.push_back(std::move(text));
    }
    ::FreeEnvironmentStringsW(strings);
    return entries;
}

}  // namespace win32

// ---- Starting processes -------------------------------------------------------------------------

namespace {

struct SpawnRequest {
    const wchar_t* application = nullptr;  // full path; never searched for
    std::wstring command_line;
    const wchar_t* working_directory = nullptr;  // nullptr: the parent's
    const std::wstring* environment = nullptr;   // nullptr: the parent's
    DWORD flags = 0;
    HANDLE standard[3] = {};  // input, output, error as the child gets them; need not be inheritable
};

// A pipe that CreateProcessW lets a child inherit would also leak into every other child started
// meanwhile, and a drained pipe then waits for that unrelated child to end. So handles are made
// inheritable only for the moment of one CreateProcessW, one start at a time, and the child is
// given exactly those handles.
std::mutex spawn_mutex;

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// A process-creation attribute list that names the only handles a child may inherit. When the
// system refuses it, the list stays empty and the child inherits every inheritable handle,
// which the spawn lock keeps down to the ones made for it.
class InheritedHandleList {
public:
    explicit InheritedHandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (size == 0 || !::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(list);
            return;
        }
        list_ = list;
    }
    InheritedHandleList(const InheritedHandleList&) = delete;
    InheritedHandleList& operator=(const InheritedHandleList&) = delete;
    ~InheritedHandleList() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;  // must outlive the list, which points into it
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

Result<PROCESS_INFORMATION> spawn(SpawnRequest& request) {
    std::lock_guard lock(spawn_mutex);
    const HANDLE self = ::GetCurrentProcess();
    UniqueHandle inheritable[3];
    std::vector<HANDLE> handles;
    for (int i = 0; i < 3; ++i) {
        HANDLE copy = nullptr;
        if (usable(request.standard[i]) &&
            ::DuplicateHandle(self, request.standard[i], self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
            inheritable[i].reset(copy);
            handles.push_back(copy);
        }
    }
    const bool inherit = !handles.empty();
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    DWORD flags = request.flags | CREATE_UNICODE_ENVIRONMENT;
    std::optional<InheritedHandleList> handle_list;
    if (inherit) {
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = inheritable[0].get();
        startup.StartupInfo.hStdOutput = inheritable[1].get();
        startup.StartupInfo.hStdError = inheritable[2].get();
        handle_list.emplace(std::move(handles));
        if ((startup.lpAttributeList = handle_list->get()) != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(request.application, request.command_line.data(), nullptr, nullptr, inherit ? TRUE : FALSE,
                          flags, request.environment ? const_cast<wchar_t*>(request.environment->data()) : nullptr,
                          request.working_directory, &startup.StartupInfo, &info))
        return win32::last_error();
    return info;
}

void fill_inherited_standard_handles(SpawnRequest& request) {
    request.standard[0] = ::GetStdHandle(STD_INPUT_HANDLE);
    request.standard[1] = ::GetStdHandle(STD_OUTPUT_HANDLE);
    request.standard[2] = ::GetStdHandle(STD_ERROR_HANDLE);
}

// A NUL would silently cut the path or the command line short.
bool holds_nul(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    if (program.native().find(L'\0') != std::wstring::npos) return true;
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos) return true;
    }
    return false;
}

std::vector<std::wstring> widen_all(const std::vector<std::string>& texts) {
    std::vector<std::wstring> wide;
    wide.reserve(texts.size());
    for (const std::string& text : texts) wide.push_back(win32::widen(text));
    return wide;
}

// The system's own taskkill, never one that happens to lie in the application or current folder
// (CreateProcessW searches those first for a bare name). Empty when the system folder is unknown.
std::wstring taskkill_path() {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(folder, length) + L"\\taskkill.exe";
}

}  // namespace

std::optional<std::filesystem::path> current_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        // Truncated: the result filled the whole buffer.
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

ChildProcess::~ChildProcess() {
    if (native_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(native_));
}

Result<ChildProcess> start_process(const LaunchSettings& settings) {
    if (holds_nul(settings.program, settings.arguments) ||
        settings.working_directory.native().find(L'\0') != std::wstring::npos)
        return win32::error_from_code(ERROR_INVALID_PARAMETER);
    SpawnRequest request;
    const std::wstring& program = settings.program.native();
    request.application = program.c_str();
    request.command_line = win32::build_command_line(program, widen_all(settings.arguments));
    if (!settings.working_directory.empty()) request.working_directory = settings.working_directory.c_str();
    std::wstring environment;
    if (!settings.extra_environment.empty()) {
        std::vector<std::pair<std::wstring, std::wstring>> extra;
        for (const auto& [name, value] : settings.extra_environment)
            extra.emplace_back(win32::widen(name), win32::widen(value));
        Result<std::wstring> block = win32::build_environment_block(win32::current_environment_entries(), extra);
        if (!block) return Error{block.error()};
        environment = std::move(block).value();
        request.environment = &environment;
    }
    request.flags = settings.no_window ? CREATE_NO_WINDOW : 0;
    fill_inherited_standard_handles(request);

    Result<PROCESS_INFORMATION> started = spawn(request);
    if (!started) return Error{started.error()};
    ::CloseHandle(started.value().hThread);
    return ChildProcess(reinterpret_cast<std::intptr_t>(started.value().hProcess), started.value().dwProcessId);
}

std::optional<ProcessEnd> process_end(ChildProcess& process) {
    if (process.end()) return process.end();
    if (process.native() == 0) return std::nullopt;
    const auto handle = reinterpret_cast<HANDLE>(process.native());
    if (::WaitForSingleObject(handle, 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(handle, &code);
    process.set_end(ProcessEnd{false, static_cast<int>(code)});
    return process.end();
}

void terminate_and_wait(ChildProcess& process) {
    if (process.native() == 0) return;
    const auto handle = reinterpret_cast<HANDLE>(process.native());
    // Fails with access denied once the process has ended; the wait below then returns at once.
    ::TerminateProcess(handle, 1);
    ::WaitForSingleObject(handle, INFINITE);
}

void kill_by_image_name(std::string_view image_name) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) return;
    UniqueHandle reader(read_end);
    UniqueHandle writer(write_end);

    const std::wstring program = taskkill_path();
    SpawnRequest request;
    // Without the system folder's path, the name alone lets CreateProcessW search for it.
    request.application = program.empty() ? nullptr : program.c_str();
    request.command_line = win32::build_command_line(program.empty() ? L"taskkill.exe" : program,
                                                     {L"/F", L"/IM", win32::widen(image_name)});
    request.flags = CREATE_NO_WINDOW;
    request.standard[1] = writer.get();
    request.standard[2] = writer.get();
    Result<PROCESS_INFORMATION> started = spawn(request);
    writer.reset();  // the child holds the only write end now, so reading ends when it exits
    if (!started) return;
    UniqueHandle process(started.value().hProcess);
    UniqueHandle thread(started.value().hThread);

    // Drained before waiting: a child blocked on a full pipe would never end.
    char discard[4096];
    DWORD got = 0;
    while (::ReadFile(reader.get(), discard, sizeof discard, &got, nullptr) && got > 0) {
    }
    ::WaitForSingleObject(process.get(), INFINITE);
}

Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    if (holds_nul(program, arguments)) return win32::error_from_code(ERROR_INVALID_PARAMETER);
    SpawnRequest request;
    request.application = program.c_str();
    request.command_line = win32::build_command_line(program.native(), widen_all(arguments));
    fill_inherited_standard_handles(request);
    Result<PROCESS_INFORMATION> started = spawn(request);
    if (!started) return Error{started.error()};
    ::CloseHandle(started.value().hThread);
    ::CloseHandle(started.value().hProcess);
    return {};
}

}  // namespace orvanta::platform
