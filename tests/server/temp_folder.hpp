// SPDX-License-Identifier: MIT
// A fresh temporary folder for one test, removed afterwards (portable: the unit tests also run
// on Windows).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace orvanta::testing {

inline unsigned long process_id() {
#ifdef _WIN32
    return static_cast<unsigned long>(::_getpid());
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

class ScratchFolder {
public:
    // Process id and 64 random bits, and a folder that did not exist before: test processes
    // started together never share one.
    ScratchFolder() {
        static std::random_device source;
        for (;;) {
            const std::uint64_t bits = (std::uint64_t{source()} << 32) ^ source();
            path_ = std::filesystem::temp_directory_path() /
                    ("orvanta-server-test-" + std::to_string(process_id()) + "-" + std::to_string(bits));
            if (std::filesystem::create_directory(path_)) return;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Creates an empty file (and the folders above it) at `relative`.
    std::filesystem::path file(const std::filesystem::path& relative, const std::string& content = {}) const {
        const auto full = path_ / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }
    std::filesystem::path folder(const std::filesystem::path& relative) const {
        const auto full = path_ / relative;
        std::filesystem::create_directories(full);
        return full;
    }

private:
    std::filesystem::path path_;
};

}  // namespace orvanta::testing
