// SPDX-License-Identifier: MIT
// The window background's gradient as CSS reads linear-gradient(), computed once for every
// backend: where its line lies in a box, and the colour of a pixel. No display, no toolkit.
#include "shell/core/gradient.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>

namespace orvanta::shell::core {
namespace {

TEST(GradientLine, RunsThroughTheCentreLongEnoughToMeetTheCorners) {
    const struct {
        double angle;
        GradientLine line;  // in a 100 x 50 box
    } cases[] = {
        {0.0, {50, 50, 50, 0}},     // to top
        {90.0, {0, 25, 100, 25}},   // to right
        {180.0, {50, 0, 50, 50}},   // to bottom
        {270.0, {100, 25, 0, 25}},  // to left
        // to top right: the line's half length is (100 + 50) sin 45° / 2, 37.5 along each axis.
        {45.0, {12.5, 62.5, 87.5, -12.5}},
        {-45.0, {87.5, 62.5, 12.5, -12.5}},
    };
    for (const auto& c : cases) {
        const GradientLine line = gradient_line(WindowBackground{c.angle, {}}, 100, 50);
        EXPECT_NEAR(line.x0, c.line.x0, 1e-9) << c.angle;
        EXPECT_NEAR(line.y0, c.line.y0, 1e-9) << c.angle;
        EXPECT_NEAR(line.x1, c.line.x1, 1e-9) << c.angle;
        EXPECT_NEAR(line.y1, c.line.y1, 1e-9) << c.angle;
    }
}

TEST(GradientColour, FollowsTheStopsAlongTheLine) {
    // To the right, in a 100 x 10 box: pixel x's centre lies at (x + 0.5) / 100 along the line.
    const WindowBackground black_to_white{90.0, {{0.0, 0x000000}, {1.0, 0xffffff}}};
    const WindowBackground red_then_blue{90.0, {{0.25, 0xff0000}, {0.75, 0x0000ff}}};
    const WindowBackground one_step{90.0, {{0.5, 0x112233}, {0.5, 0x445566}}};
    const struct {
        const WindowBackground* background;
        int x;
        std::uint32_t colour;
    } cases[] = {
        {&black_to_white, 0, 0x010101}, {&black_to_white, 49, 0x7e7e7e}, {&black_to_white, 99, 0xfefefe},
        {&red_then_blue, 0, 0xff0000},  {&red_then_blue, 24, 0xff0000},  // the first colour goes on before
        {&red_then_blue, 49, 0x82007d}, {&red_then_blue, 99, 0x0000ff},  // and the last one after
        {&one_step, 49, 0x112233},      {&one_step, 50, 0x445566},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gradient_colour_at(*c.background, 100, 10, c.x, 5), c.colour)
            << std::hex << c.colour << " at " << std::dec << c.x;
    }
    EXPECT_EQ(gradient_colour_at(WindowBackground{}, 100, 10, 0, 0), 0u) << "no stops, no colour";
}

}  // namespace
}  // namespace orvanta::shell::core
