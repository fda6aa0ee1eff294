// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "testkit.hpp"

namespace orvanta::testkit {

// Implements the environment, output capture, process id and error numbers with POSIX calls; the
// capture swaps descriptor 1 for a temporary file, then puts the saved duplicate back.
void set_environment(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

CapturedOutput::CapturedOutput() {
    // Text buffered earlier must leave now, or it would end up in the capture.
    std::fflush(stdout);
    char pattern[] = "/tmp/orvanta-stdout-XXXXXX";
    const int fd = ::mkstemp(pattern);
    file_ = pattern;
    saved_fd_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
}

CapturedOutput::~CapturedOutput() { finish(); }

std::string CapturedOutput::finish() {
    // The destructor calls finish() again, which must not close the saved descriptor twice.
    if (finished_) return {};
    finished_ = true;
    std::fflush(stdout);
    ::dup2(saved_fd_, STDOUT_FILENO);
    ::close(saved_fd_);
    std::string text = read_bytes(file_);
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    return text;
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

ErrorCodes error_codes() { return {ENOENT, ENOENT, ENOTDIR, EISDIR}; }

}  // namespace orvanta::testkit
