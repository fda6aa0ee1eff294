// SPDX-License-Identifier: MIT
// The splash window paints its page's background natively until the page has painted: both must
// be the same gradient, or the hand-over from one to the other would show as a jump in colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "manifest/manifest.hpp"
#include "server/splash_window.hpp"

namespace {

// The body rule's `linear-gradient(<angle>deg, #rrggbb <n>%, ...)`, as the window's background.
std::optional<orvanta::shell::WindowBackground> body_gradient(const std::string& page) {
    const std::size_t body = page.find("body {");
    if (body == std::string::npos) return std::nullopt;
    // The end of the body rule bounds the search, so a gradient that belongs to a later rule is
    // refused below.
    const std::size_t end = page.find('}', body);
    const std::string key = "background: linear-gradient(";
    const std::size_t start = page.find(key, body);
    if (start == std::string::npos || start > end) return std::nullopt;
    // The first ")" is taken as the end of the gradient, so the colours must be plain hex; an
    // rgb(...) colour would cut the list short.
    const std::size_t close = page.find(')', start);
    std::string arguments = page.substr(start + key.size(), close - start - key.size());
    // With the commas turned into spaces, the stream yields the angle first and then colour and
    // offset in pairs.
    for (char& c : arguments) {
        if (c == ',') c = ' ';
    }
    std::istringstream in(arguments);
    std::string angle;
    in >> angle;
    if (!angle.ends_with("deg")) return std::nullopt;
    orvanta::shell::WindowBackground background;
    background.angle_degrees = std::stod(angle.substr(0, angle.size() - 3));
    std::string colour, offset;
    // The loop ends at the first incomplete pair, so a last colour without an offset is dropped
    // silently. The caller's check on the number of stops catches that.
    while (in >> colour >> offset) {
        if (colour.size() != 7 || colour[0] != '#' || !offset.ends_with("%")) return std::nullopt;
        // Offsets become fractions and colours one number with red in the highest byte: "#102030
        // 50%" gives 0.5 and 0x102030.
        background.stops.push_back(
            {std::stod(offset.substr(0, offset.size() - 1)) / 100.0,
             static_cast<std::uint32_t>(std::strtoul(colour.c_str() + 1, nullptr, 16))});
    }
    return background;
}

TEST(SplashWindow, PaintsTheSameGradientAsItsPagesBody) {
    const auto page = orvanta::manifest::compiled_page("/splash.html");
    ASSERT_TRUE(page.has_value());
    const auto expected = body_gradient(page->body);
    ASSERT_TRUE(expected.has_value()) << "no linear-gradient background in the page's body rule";
    ASSERT_EQ(expected->stops.size(), 3u);

    const orvanta::shell::WindowBackground painted = orvanta::server::splash_window_definition().background;
    EXPECT_EQ(painted.angle_degrees, expected->angle_degrees);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(painted.stops.size(), expected->stops.size());
    for (std::size_t n = 0; n < painted.stops.size(); ++n) {
        // Allows for the last bits of rounding, since the parsed offset comes from a division by
        // 100; colours are integers and must be equal.
        EXPECT_DOUBLE_EQ(painted.stops[n].offset, expected->stops[n].offset) << "stop " << n;
        EXPECT_EQ(painted.stops[n].rgb, expected->stops[n].rgb) << "stop " << n;
    }
}

}  // namespace
