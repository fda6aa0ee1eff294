// SPDX-License-Identifier: MIT
#include "shell/core/gradient.hpp"

#include <cmath>
#include <numbers>

namespace orvanta::shell::core {

namespace {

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

std::uint32_t gradient_colour_at(const WindowBackground& background, int width, int height, int x, int y) {
    const auto& stops = background.stops;
    if (stops.empty()) return 0;
    // CSS places the gradient line through the box's centre at the angle (0 up, clockwise), long
    // enough for its ends to meet the corners: |w sin a| + |h cos a|.
    const double angle = background.angle_degrees * std::numbers::pi / 180.0;
    const double dx = std::sin(angle), dy = -std::cos(angle);
    const double length = std::abs(width * dx) + std::abs(height * dy);
    const double px = x + 0.5 - width / 2.0, py = y + 0.5 - height / 2.0;
    const double along = length > 0 ? (px * dx + py * dy) / length + 0.5 : 0.0;
    if (along <= stops.front().offset) return stops.front().rgb;
    for (std::size_t n = 1; n < stops.size(); ++n) {
        if (along > stops[n].offset) continue;
        const double span = stops[n].offset - stops[n - 1].offset;
        return mix(stops[n - 1].rgb, stops[n].rgb, span > 0 ? (along - stops[n - 1].offset) / span : 1.0);
    }
    return stops.back().rgb;
}

}  // namespace orvanta::shell::core
