// SPDX-License-Identifier: MIT
// The start-up sequence: settings, language line, menu bar, shell configuration, build, loop.
#pragma once

#include <functional>

#include "common/result.hpp"
#include "shell/shell.hpp"

namespace orvanta::app {

using SetupHook = std::function<Result<void>(shell::Application&)>;

// Runs the whole start-up on the calling (main) thread and then the event loop. Returns the
// process exit status: 0 when the loop ends, 1 after a start-up failure (fatal line written),
// 0 at once when another instance runs in the session (it is brought to the front instead).
// `setup_hook` is the server lifecycle's hook in the product; tests pass their own.
int run_application(SetupHook setup_hook);

}  // namespace orvanta::app
