// SPDX-License-Identifier: MIT
// Linux only: the name a running process goes by wherever one is looked for by name (a server
// left by an earlier run, the stop sequence's end by name). Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta::platform {

// The file name of what the kernel executed for the process: its executable, from /proc/PID/exe
// without the " (deleted)" the kernel appends once that file was removed or replaced; or, when
// the executable is an interpreter the kernel started for a script (a "#!" line), the script's.
// A script counts only when the process's command line begins exactly as the kernel writes it
// for that script's "#!" line, and that line names the running executable (same device and
// inode). `#!/usr/bin/env NAME` and `#!/usr/bin/env -S NAME WORDS...` count too, NAME found as
// env finds it (the process's PATH); env's other options, quoting and variables do not.
// nullopt when the process cannot be looked at (gone, or another user's).
std::optional<std::string> process_name(std::uint32_t pid);

}  // namespace orvanta::platform
