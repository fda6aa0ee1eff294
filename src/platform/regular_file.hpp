// SPDX-License-Identifier: MIT
// Part of the platform's interface on POSIX systems only (implemented in posix/files.cpp): opening
// a regular file for reading without ever blocking, for callers that read it themselves
// (platform::read_file, the GTK backend's asset stream). Safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>

namespace orvanta::platform {

struct OpenedRegularFile {
    enum class Refusal {
        None,        // fd is open
        Failed,      // looking at or opening the path failed with `error` (ENOENT when missing)
        Folder,      // a folder stands there
        NotRegular,  // a named pipe, a device or a socket stands there
    };
    int fd = -1;            // read-only, non-blocking, close-on-exec; the caller closes it
    std::int64_t size = 0;  // at the time it was opened
    Refusal refusal = Refusal::None;
    int error = 0;  // errno, for Failed
};

// Looks before opening, since opening a device can do things of its own (a tape rewinds, a
// terminal becomes ours) and reading a pipe or /dev/zero would never end; opens with O_NONBLOCK,
// so a path swapped for a named pipe meanwhile cannot hold it up, and looks again at what was
// opened. A path holding a NUL fails with EINVAL: the kernel would see a shorter path.
OpenedRegularFile open_regular_file(const std::filesystem::path& path);

}  // namespace orvanta::platform
