// SPDX-License-Identifier: MIT
// A window background's gradient read as CSS reads linear-gradient(): for backends whose toolkit
// has no gradient of that kind and paints it pixel by pixel.
#pragma once

#include <cstdint>

#include "shell/shell.hpp"

namespace orvanta::shell::core {

// The colour (0xRRGGBB) at the centre of pixel (x, y) of a width × height box, or 0 when the
// background has no stops. Before the first stop and after the last the end colours go on.
std::uint32_t gradient_colour_at(const WindowBackground& background, int width, int height, int x, int y);

}  // namespace orvanta::shell::core
