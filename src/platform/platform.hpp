// SPDX-License-Identifier: MIT
// The platform layer: everything the platform-neutral core asks of the operating system.
// One implementation per OS (src/platform/posix, src/platform/windows), chosen in CMake.
// Text crossing this boundary is UTF-8; paths are std::filesystem::path (UTF-16 inside on Windows).
// Unless a function says otherwise it is safe to call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace orvanta::platform {

// ---- Text and paths -------------------------------------------------------------------------

// A path from UTF-8 text, and back. On Windows these convert to and from UTF-16.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// Well-formed UTF-8 as the Unicode standard defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequences. The same on every OS (src/platform/text.cpp).
bool is_valid_utf8(std::string_view text);

// ---- Errors ---------------------------------------------------------------------------------

// The OS error number of the last failed call on this thread (errno, or GetLastError()).
int last_error_code();
// "<OS message> (os error N)": strerror's text on POSIX, FormatMessageW's text with its
// trailing line end stripped on Windows.
std::string system_error_text(int code);

// ---- Standard streams -----------------------------------------------------------------------

enum class StandardStream { Output, Error };
// Writes all of `bytes` to the stream with as few OS writes as possible (one for a log line),
// retrying on partial writes and EINTR. No buffering. Failures are ignored.
void write_standard(StandardStream stream, std::string_view bytes);

// ---- Environment ----------------------------------------------------------------------------

// The value of an environment variable when it is set and valid Unicode; std::nullopt otherwise.
// A variable set to the empty text gives "".
std::optional<std::string> environment_variable(const char* name);

// ---- Files ----------------------------------------------------------------------------------

// True when a file-system entry exists at `path` and its attributes can be read (any kind).
bool path_exists(const std::filesystem::path& path);

// Ends the error text for an entry that exists but is not a regular file (a pipe, a device, a
// socket): "<path> is not a regular file".
inline constexpr std::string_view kNotARegularFile = " is not a regular file";

// The whole content of a regular file as bytes, at most as many as the file held when it was
// opened. Never blocks on a special file: pipes, devices and sockets are refused with
// "<path> is not a regular file" without reading anything. Error: system_error_text of the
// failure (a folder gives the system's "is a directory" error).
Result<std::string> read_file(const std::filesystem::path& path);

// The error text of read_text_file for content that is not UTF-8.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// read_file for text: the bytes exactly as stored (a byte-order mark and CR LF kept), refused
// with kNotUtf8 when they are not well-formed UTF-8. Written text needs no check of its own:
// write_file_atomic stores it as given.
Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces the file's whole content atomically: a temporary file in the same folder is written,
// flushed and renamed over the target, so a failure leaves the old content intact. The target's
// permissions are kept; when the target is a symbolic link the file it points to is replaced.
// Missing folders are not created. Error: system_error_text of the failure.
// Where a plain write would behave differently, the plain write's outcome holds:
// - a target that exists and is not a regular file is refused ("<path> is not a regular
//   file"; a folder gives the system's "is a directory" error) and left as it is;
// - a target that may not be written gives the error opening it for writing gives (EACCES,
//   ERROR_ACCESS_DENIED), even where the folder would allow the rename;
// - a writable target in a folder that takes no new file is written in place (not atomically).
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Creates the folder and every missing folder above it. Error: system_error_text.
Result<void> create_directories(const std::filesystem::path& path);

// ---- Processes ------------------------------------------------------------------------------

// The path of the running executable, as the OS reports it.
std::optional<std::filesystem::path> current_executable();

// How a child process ended: its exit status, or (POSIX) the signal that ended it.
struct ProcessEnd {
    bool by_signal = false;
    int code = 0;  // the exit status, or the signal number
};

// A started child process. Movable, not copyable; the handle is released when destroyed
// (the process itself is not ended).
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(std::intptr_t native, std::uint32_t pid) : native_(native), pid_(pid) {}
    ChildProcess(ChildProcess&& other) noexcept { swap(other); }
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        ChildProcess moved(std::move(other));
        swap(moved);
        return *this;
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool valid() const { return pid_ != 0; }
    std::uint32_t pid() const { return pid_; }
    // Set by process_end once the end has been seen (and, on POSIX, the child reaped): from then
    // on its pid may belong to another process and must not be signalled.
    const std::optional<ProcessEnd>& end() const { return end_; }
    void set_end(ProcessEnd end) { end_ = end; }
    // POSIX: the pid; Windows: the process HANDLE.
    std::intptr_t native() const { return native_; }

private:
    void swap(ChildProcess& other) noexcept {
        std::swap(native_, other.native_);
        std::swap(pid_, other.pid_);
        std::swap(end_, other.end_);
    }
    std::intptr_t native_ = 0;
    std::uint32_t pid_ = 0;
    std::optional<ProcessEnd> end_;
};

struct LaunchSettings {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // not including the program name
    std::filesystem::path working_directory;  // empty: inherit
    // Variables added to the inherited environment; an inherited variable of the same name is
    // replaced (compared without regard to case on Windows).
    std::vector<std::pair<std::string, std::string>> extra_environment;
    // Windows: CREATE_NO_WINDOW. Ignored on POSIX.
    bool no_window = true;
};

// Starts a process that receives exactly the three standard streams (inherited) and no other
// descriptor or handle of ours. A program that cannot be started (missing,
// a folder, not executable, not a program) is reported synchronously with system_error_text.
Result<ChildProcess> start_process(const LaunchSettings& settings);

// Without waiting: how the process ended, or nullopt while it runs. The first call that sees the
// end reaps the child (POSIX) and marks `process` ended; later calls give the same answer.
std::optional<ProcessEnd> process_end(ChildProcess& process);

// Ends the process (SIGKILL on POSIX; TerminateProcess with exit code 1 on Windows), then waits
// without a time limit until it has ended. An already ended process is not an error; one that
// process_end has seen end is left alone.
void terminate_and_wait(ChildProcess& process);

// Ends every process whose executable's file name is exactly `image_name` and waits for the
// kill to be carried out. Windows: `taskkill /F /IM <name>` with CREATE_NO_WINDOW, its output
// collected and discarded. POSIX: every process of the current user whose name is exactly that
// name (its executable's file name, or its script's where the kernel ran an interpreter for a
// script, see posix/process_name.hpp), never the calling process, killed with SIGKILL. Failures
// are ignored.
void kill_by_image_name(std::string_view image_name);

// Starts the program again with `arguments`, inherited environment and working directory.
Result<void> start_detached(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments);

// Ends the process at once with `status`: no destructors, no atexit handlers.
[[noreturn]] void exit_now(int status);

// ---- HTTP to the loopback server ----------------------------------------------------------------

// A blocking GET with no body and no headers of our own. The status code of the response, or
// nullopt when no response arrived (refused, reset, timed out after `timeout_ms`). Body ignored.
std::optional<int> http_get_status(const std::string& url, unsigned timeout_ms);
// True when something accepts a TCP connection at the host and port of `url` (nothing is sent).
bool http_port_accepts(const std::string& url, unsigned timeout_ms);
// A blocking POST with an empty body; whatever comes back is ignored.
void http_post_empty(const std::string& url, unsigned timeout_ms);

// ---- Randomness and time --------------------------------------------------------------------

// Fills `out` from the OS's secure random source (getrandom, BCryptGenRandom).
Result<void> secure_random(std::span<std::uint8_t> out);
// `byte_count` bytes from that source as lower-case hexadecimal digits (twice as many).
Result<std::string> random_hex(std::size_t byte_count);

void sleep_ms(unsigned milliseconds);

}  // namespace orvanta::platform
