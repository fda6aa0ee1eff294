// SPDX-License-Identifier: MIT
// POSIX only: lowers the file-size limit for one scope, so that writing past it fails with
// EFBIG (SIGXFSZ is ignored meanwhile). It stands in for a full disk and stops root as well.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace orvanta::testkit {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

}  // namespace orvanta::testkit
