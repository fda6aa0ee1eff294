// SPDX-License-Identifier: MIT
// Linux: a process's name from /proc, its script's where the kernel ran an interpreter for one.
#include "platform/posix/process_name.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/regular_file.hpp"

namespace orvanta::platform {

namespace {

// The kernel reads no more of a script than this for its "#!" line (BINPRM_BUF_SIZE).
constexpr std::size_t kShebangBytes = 256;
// Words the kernel (and env after it) may put before the script's path: the interpreter and its
// argument, or env's command and the words split from its -S argument.
constexpr std::size_t kMostWordsBeforeScript = 8;
// Enough of a command line for those words and a path.
constexpr std::size_t kMostCommandLineBytes = 64 * 1024;
// Where execvp, as env uses it, looks when PATH is not set (glibc).
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

std::string without_deleted_mark(std::string name) {
    // The kernel appends this when the file was removed or replaced after the start.
    constexpr std::string_view deleted = " (deleted)";
    if (name.size() > deleted.size() && name.ends_with(deleted)) name.resize(name.size() - deleted.size());
    return name;
}

// The NUL-separated words of /proc/PID/cmdline or environ, as far as `limit` bytes go.
std::vector<std::string> nul_separated_words(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::vector<std::string> split_on(std::string_view text, std::string_view separators, bool keep_empty) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (keep_empty || end > start) words.emplace_back(text.substr(start, end - start));
        if (end == text.size()) return words;
        start = end + 1;
    }
}

// What the kernel did with a script's first line: the interpreter and its single argument.
struct Shebang {
    std::string interpreter;
    std::string argument;  // the rest of the line, trimmed; empty: none
};

// As fs/binfmt_script.c reads it: "#!", blanks, the interpreter up to a blank, blanks, and the
// rest of the line (within the first kShebangBytes) without its trailing blanks.
std::optional<Shebang> read_shebang(int fd) {
    std::array<char, kShebangBytes> buffer{};
    const ssize_t length = ::pread(fd, buffer.data(), buffer.size(), 0);
    if (length < 2 || buffer[0] != '#' || buffer[1] != '!') return std::nullopt;
    std::string_view line(buffer.data() + 2, static_cast<std::size_t>(length) - 2);
    line = line.substr(0, line.find('\n'));
    constexpr std::string_view blanks = " \t";
    const auto trim = [&](std::string_view text) {
        const auto first = text.find_first_not_of(blanks);
        if (first == std::string_view::npos) return std::string_view();
        return text.substr(first, text.find_last_not_of(blanks) - first + 1);
    };
    line = trim(line);
    if (line.empty()) return std::nullopt;
    const auto blank = std::min(line.find_first_of(blanks), line.size());
    return Shebang{std::string(line.substr(0, blank)), std::string(trim(line.substr(blank)))};
}

// The words the kernel, or env after it, puts before the script's path in the command line, and
// how the first of them names the running executable.
struct ExpectedStart {
    std::vector<std::string> words;
    bool found_through_search_path = false;  // env's command; else a path, as the kernel takes it
};

std::optional<ExpectedStart> expected_start(const Shebang& shebang) {
    if (std::filesystem::path(shebang.interpreter).filename() != "env") {
        ExpectedStart start{{shebang.interpreter}, false};
        if (!shebang.argument.empty()) start.words.push_back(shebang.argument);
        return start;
    }
    // env replaces itself with its command, which then gets the script's path after its name.
    std::vector<std::string> words;
    if (shebang.argument.starts_with("-S")) {
        words = split_on(std::string_view(shebang.argument).substr(2), " \t", false);
        // Leading NAME=VALUE words set variables for the command.
        const auto command = std::find_if(words.begin(), words.end(), [](const std::string& word) {
            return word.find('=') == std::string::npos;
        });
        words.erase(words.begin(), command);
    } else if (shebang.argument.find_first_of(" \t=") == std::string::npos &&
               !shebang.argument.starts_with('-')) {
        words = {shebang.argument};
    }
    if (words.empty()) return std::nullopt;  // an option of env's own, or no command at all
    return ExpectedStart{std::move(words), true};
}

// What a process with its folder under /proc sees of the system.
class ProcessView {
public:
    explicit ProcessView(std::string folder) : folder_(std::move(folder)) {}

    // A path as the process would open it: a relative one from its working folder (the one it
    // is in now: a process that has moved since its start is known by its executable's name).
    std::string resolve(const std::string& path) const {
        return path.starts_with('/') ? path : folder_ + "/cwd/" + path;
    }

    // The file execvp finds for `command` (as env runs its command): a name with a slash is a
    // path; another is looked for in the folders of the process's PATH, in order.
    std::optional<FileId> search(const std::string& command) const {
        if (command.find('/') != std::string::npos) return file_id(resolve(command));
        std::string search_path(kDefaultSearchPath);
        for (const auto& variable : nul_separated_words(folder_ + "/environ", kMostCommandLineBytes)) {
            if (variable.starts_with("PATH=")) search_path = variable.substr(5);
        }
        for (const auto& folder : split_on(search_path, ":", true)) {
            const std::string candidate = resolve((folder.empty() ? "." : folder) + "/" + command);
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return FileId{info.st_dev, info.st_ino};
            }
        }
        return std::nullopt;
    }

    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

// The file name of the script the kernel handed this process's interpreter, if it was one.
std::optional<std::string> script_name(const ProcessView& process) {
    const auto executable = file_id(process.folder() + "/exe");  // the running file, removed or not
    if (!executable) return std::nullopt;
    const auto words = nul_separated_words(process.folder() + "/cmdline", kMostCommandLineBytes);
    if (words.size() < 2) return std::nullopt;
    // However the script was started, the first word names the running executable; a process
    // whose first word names another file (a command line rewritten) is no script's, and no
    // file it names is opened.
    const bool named_as_path = file_id(process.resolve(words[0])) == executable;
    const bool named_for_search =
        words[0].find('/') != std::string::npos ? named_as_path : process.search(words[0]) == executable;
    if (!named_as_path && !named_for_search) return std::nullopt;
    const std::size_t last = std::min(words.size() - 1, kMostWordsBeforeScript);
    for (std::size_t at = 1; at <= last; ++at) {
        if (words[at].empty()) continue;
        // Never blocks: a pipe or a device named on a command line is not read.
        const OpenedRegularFile opened = open_regular_file(process.resolve(words[at]));
        if (opened.refusal != OpenedRegularFile::Refusal::None) continue;
        const auto shebang = read_shebang(opened.fd);
        std::error_code error;
        // The name of the very file whose first line was read.
        const auto opened_path =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(opened.fd), error);
        ::close(opened.fd);
        if (!shebang || error) continue;
        const auto start = expected_start(*shebang);
        if (!start || start->words.size() != at ||
            !std::equal(start->words.begin(), start->words.end(), words.begin())) {
            continue;
        }
        if (start->found_through_search_path ? !named_for_search : !named_as_path) continue;
        return without_deleted_mark(opened_path.filename().string());
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> process_name(std::uint32_t pid) {
    const ProcessView process("/proc/" + std::to_string(pid));
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink(process.folder() + "/exe", error);
    if (error) return std::nullopt;
    if (auto script = script_name(process)) return script;
    return without_deleted_mark(executable.filename().string());
}

}  // namespace orvanta::platform
