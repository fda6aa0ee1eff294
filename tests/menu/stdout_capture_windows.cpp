// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <fstream>
#include <iterator>

#include "stdout_capture.hpp"

namespace orvanta::testing {

// The log writes through the standard output HANDLE, not through the C runtime's descriptor 1,
// so both are switched to the file.
StdoutCapture::StdoutCapture(std::filesystem::path file) : file_(std::move(file)) {
    const int target =
        ::_wopen(file_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    saved_ = ::_dup(1);
    ::_dup2(target, 1);
    ::_close(target);
    ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(1)));
}

StdoutCapture::~StdoutCapture() {
    ::_dup2(saved_, 1);
    ::_close(saved_);
    ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(1)));
}

std::string StdoutCapture::text() const { return read_whole_file(file_); }

std::string read_whole_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace orvanta::testing
