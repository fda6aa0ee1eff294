// SPDX-License-Identifier: MIT
// POSIX: the running executable, child processes, ending processes by executable name.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.hpp"
#include "platform/posix/process_name.hpp"

extern char** environ;

namespace orvanta::platform {

namespace {

// The inherited environment with `extra` set; an inherited entry of the same name is replaced.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [extra_name, value] : extra) replaced = replaced || name == extra_name;
        if (!replaced) entries.emplace_back(text);
    }
    for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// glibc's posix_spawn starts the child with CLONE_VFORK and reports a failing chdir or execve
// (EACCES for a folder or a file without run permission, ENOEXEC for a file that is not a
// program) as its return value, so failures arrive here synchronously. posix_spawn (unlike
// posix_spawnp) never falls back to running the file through /bin/sh.
Result<pid_t> spawn(const std::filesystem::path& program, std::vector<std::string> argv_text,
                    std::vector<std::string> env_text, const std::filesystem::path& working_directory) {
    FileActions actions;
    // Only the three standard streams cross over: descriptors of ours that lack close-on-exec
    // (a library's socket, a file a command left open) would otherwise live on in the child.
    if (const int failed = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); failed != 0) {
        return Error{system_error_text(failed)};
    }
    if (!working_directory.empty()) {
        const int failed = posix_spawn_file_actions_addchdir_np(actions.get(), working_directory.c_str());
        if (failed != 0) return Error{system_error_text(failed)};
    }
    std::vector<char*> argv = pointers_to(argv_text);
    std::vector<char*> envp = pointers_to(env_text);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
    if (failed != 0) return Error{system_error_text(failed)};
    return pid;
}

// A process is gone once it no longer exists or only its zombie entry is left for its parent.
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!stat || !std::getline(stat, text)) return true;
    // The state letter follows the command name, which is in parentheses and may hold spaces.
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return true;
    const char state = text[close + 2];
    return state == 'Z' || state == 'X';
}

std::vector<pid_t> processes_named(std::string_view image_name) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    const pid_t self = ::getpid();
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
        const std::string path = std::string("/proc/") + entry->d_name;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || info.st_uid != user) continue;
        const auto name = process_name(static_cast<std::uint32_t>(pid));
        if (name && *name == image_name) found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return found;
}

}  // namespace

std::optional<std::filesystem::path> current_executable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    // Once the file was removed or replaced (a package upgrade), the kernel appends " (deleted)";
    // the program's path is the name without it, where the new file is. A file whose own name
    // ends so and that is still there is the running one itself.
    constexpr std::string_view deleted = " (deleted)";
    const std::string text = path.string();
    if (text.ends_with(deleted) && !std::filesystem::equivalent("/proc/self/exe", path, error)) {
        path = text.substr(0, text.size() - deleted.size());
    }
    return path;
}

// POSIX holds no handle for a child: the pid is all there is. Reaping here could reap an
// unrelated later child that reused the pid, so ending and reaping is left to terminate_and_wait.
ChildProcess::~ChildProcess() = default;

Result<ChildProcess> start_process(const LaunchSettings& settings) {
    std::vector<std::string> argv_text{settings.program.string()};
    argv_text.insert(argv_text.end(), settings.arguments.begin(), settings.arguments.end());
    auto started = spawn(settings.program, std::move(argv_text),
                         merged_environment(settings.extra_environment), settings.working_directory);
    if (!started) return Error{started.error()};
    const pid_t pid = started.value();
    return ChildProcess(static_cast<std::intptr_t>(pid), static_cast<std::uint32_t>(pid));
}

std::optional<ProcessEnd> process_end(ChildProcess& process) {
    if (process.end()) return process.end();
    if (!process.valid()) return std::nullopt;
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(static_cast<pid_t>(process.pid()), &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done <= 0) return std::nullopt;
    process.set_end(WIFSIGNALED(status) ? ProcessEnd{true, WTERMSIG(status)}
                                        : ProcessEnd{false, WEXITSTATUS(status)});
    return process.end();
}

void terminate_and_wait(ChildProcess& process) {
    if (!process.valid() || process.end()) return;
    const auto pid = static_cast<pid_t>(process.pid());
    ::kill(pid, SIGKILL);  // ESRCH: it has already ended, which is fine
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void kill_by_image_name(std::string_view image_name) {
    if (image_name.empty()) return;
    const std::vector<pid_t> victims = processes_named(image_name);
    for (const pid_t pid : victims) ::kill(pid, SIGKILL);
    // SIGKILL is carried out asynchronously; wait (bounded) until the kernel has done it, as
    // taskkill /F does before it returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (const pid_t pid : victims) {
        while (!process_gone(pid) && std::chrono::steady_clock::now() < deadline) sleep_ms(10);
    }
}

Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    auto started = spawn(program, std::move(argv_text), merged_environment({}), {});
    if (!started) return Error{started.error()};
    return {};
}

}  // namespace orvanta::platform
