// SPDX-License-Identifier: MIT
// A window background's gradient read as CSS reads linear-gradient(), for every backend: the
// gradient line for toolkits that draw linear gradients themselves, the colour of each pixel for
// those that paint it pixel by pixel.
#pragma once

#include <cstdint>

#include "shell/shell.hpp"

namespace orvanta::shell::core {

// Where the gradient's first stop (offset 0) and its last (offset 1) lie in a width × height box.
struct GradientLine {
    double x0 = 0, y0 = 0;
    double x1 = 0, y1 = 0;
};

// CSS places the gradient line through the box's centre at the background's angle (0 up,
// clockwise), long enough for its ends to meet the corners: |w sin a| + |h cos a|.
GradientLine gradient_line(const WindowBackground& background, double width, double height);

// The colour (0xRRGGBB) at the centre of pixel (x, y) of a width × height box, or 0 when the
// background has no stops. Before the first stop and after the last the end colours go on.
std::uint32_t gradient_colour_at(const WindowBackground& background, int width, int height, int x, int y);

}  // namespace orvanta::shell::core
