// SPDX-License-Identifier: MIT
// Captures what the code under test writes to the standard output and error (Linux): the log
// writes straight to the file descriptors, so they are redirected to files for a while.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvanta::testing {

class OutputCapture {
public:
    explicit OutputCapture(const std::filesystem::path& folder)
        : out_path_(folder / "captured-stdout.txt"), err_path_(folder / "captured-stderr.txt") {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out_ = redirect(STDOUT_FILENO, out_path_);
        saved_err_ = redirect(STDERR_FILENO, err_path_);
    }
    ~OutputCapture() { restore(); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Ends the capture and returns the lines written meanwhile.
    void restore() {
        if (saved_out_ < 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(saved_out_, STDOUT_FILENO);
        ::dup2(saved_err_, STDERR_FILENO);
        ::close(saved_out_);
        ::close(saved_err_);
        saved_out_ = saved_err_ = -1;
    }
    std::vector<std::string> out_lines() const { return lines(out_path_); }
    std::vector<std::string> err_lines() const { return lines(err_path_); }

private:
    static int redirect(int fd, const std::filesystem::path& path) {
        const int saved = ::dup(fd);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(file, fd);
        ::close(file);
        return saved;
    }
    static std::vector<std::string> lines(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    std::filesystem::path out_path_;
    std::filesystem::path err_path_;
    int saved_out_ = -1;
    int saved_err_ = -1;
};

}  // namespace orvanta::testing
