// SPDX-License-Identifier: MIT
#include "shell/core/gradient.hpp"

#include <cmath>
#include <numbers>

namespace orvanta::shell::core {

namespace {

// Blends each 8-bit channel on its own. `share` must stay within 0 to 1, or a channel could spill
// into its neighbour's bits; 0x00 to 0xff at 0.5 gives 127.5, rounded to 0x80.
std::uint32_t mix(std::uint32_t from, std::uint32_t to, double share) {
    std::uint32_t colour = 0;
    for (int shift : {16, 8, 0}) {
        const double a = (from >> shift) & 0xff;
        const double b = (to >> shift) & 0xff;
        colour |= static_cast<std::uint32_t>(std::lround(a + (b - a) * share)) << shift;
    }
    return colour;
}

}  // namespace

GradientLine gradient_line(const WindowBackground& background, double width, double height) {
    const double angle = background.angle_degrees * std::numbers::pi / 180.0;
    // The minus sign is there because y grows downwards: 0 degrees gives (0, -1), 90 gives (1, 0).
    const double dx = std::sin(angle), dy = -std::cos(angle);
    // For a 200 × 100 box at 90 degrees this is 100, so the line runs from (0, 50) to (200, 50).
    const double half = (std::abs(width * dx) + std::abs(height * dy)) / 2.0;
    const double cx = width / 2.0, cy = height / 2.0;
    return {cx - dx * half, cy - dy * half, cx + dx * half, cy + dy * half};
}

std::uint32_t gradient_colour_at(const WindowBackground& background, int width, int height, int x, int y) {
    const auto& stops = background.stops;
    if (stops.empty()) return 0;
    // Where the pixel's centre falls along the line, 0 at its start and 1 at its end.
    const GradientLine line = gradient_line(background, width, height);
    const double lx = line.x1 - line.x0, ly = line.y1 - line.y0;
    const double squared_length = lx * lx + ly * ly;
    // Projects the pixel's centre onto the line; a box of no size has a zero-length line and takes
    // 0 instead of dividing by zero.
    const double along =
        squared_length > 0 ? ((x + 0.5 - line.x0) * lx + (y + 0.5 - line.y0) * ly) / squared_length : 0.0;
    if (along <= stops.front().offset) return stops.front().rgb;
    for (std::size_t n = 1; n < stops.size(); ++n) {
        if (along > stops[n].offset) continue;
        const double span = stops[n].offset - stops[n - 1].offset;
        // Here `along` is past the previous stop and at most at this one, so the share is above 0
        // and at most 1: 0.3 between stops 0.2 and 0.7 gives 0.2.
        return mix(stops[n - 1].rgb, stops[n].rgb, span > 0 ? (along - stops[n - 1].offset) / span : 1.0);
    }
    return stops.back().rgb;
}

}  // namespace orvanta::shell::core
