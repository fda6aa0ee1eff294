// SPDX-License-Identifier: MIT
// The splash window shown while the analysis server starts.
#pragma once

#include "shell/shell.hpp"

namespace orvanta::server {

inline constexpr const char* kSplashLabel = "splashscreen";

// 500 × 350, no frame, not resizable, transparent, always on top, centred, visible at once, and
// an empty menu of its own so that the application menu bar is not attached to it.
shell::WindowDefinition splash_window_definition();

}  // namespace orvanta::server
