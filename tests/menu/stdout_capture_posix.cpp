// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "stdout_capture.hpp"

namespace orvanta::testing {

// Opens the file, keeps a duplicate of descriptor 1 in saved_ and points descriptor 1 at the file
// until the destructor puts the duplicate back; text() reads by path, so it works while the
// capture is still running.
StdoutCapture::StdoutCapture(std::filesystem::path file) : file_(std::move(file)) {
    const int target = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(target, STDOUT_FILENO);
    ::close(target);
}

StdoutCapture::~StdoutCapture() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
}

std::string StdoutCapture::text() const { return read_whole_file(file_); }

std::string read_whole_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace orvanta::testing
