// SPDX-License-Identifier: MIT
// Hosting decisions that need no display: how the web data of the earlier layout is adopted, the
// window background's gradient as cairo paints it, and which of GDK's messages tell that the
// Wayland connection is gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/core/gradient.hpp"
#include "shell/gtk/hosting_gtk.hpp"
#include "shell/gtk/outside_end.hpp"

#include "temp_folder.hpp"

namespace orvanta::shell::gtk {
namespace {

namespace fs = std::filesystem;

// ---- Adopting the earlier layout ----------------------------------------------------------

using TempTree = orvanta::testing::ScratchFolder;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Layout {
    WebDataFolders legacy;
    WebDataFolders current;
};

Layout layout_in(const fs::path& root) {
    return {{root / "share" / "orvanta", root / "cache" / "orvanta"},
            {root / "share" / "Orvanta", root / "cache" / "Orvanta"}};
}

TEST(LegacyWebData, StorageCacheApiAndHttpCacheMoveWhereTheyNowBelong) {
    TempTree tree;
    const Layout l = layout_in(tree.path());
    write(l.legacy.data / "localstorage" / "http_localhost_8001.localstorage", "local");
    write(l.legacy.data / "databases" / "indexeddb" / "v1" / "db", "indexed");
    write(l.legacy.cache / "CacheStorage" / "salt", "cache api");
    write(l.legacy.cache / "WebKitCache" / "Version 17" / "salt", "http cache");

    EXPECT_TRUE(adopt_legacy_web_data(l.legacy, l.current).empty());
    EXPECT_EQ(read(l.current.data / "localstorage" / "http_localhost_8001.localstorage"), "local");
    EXPECT_EQ(read(l.current.data / "databases" / "indexeddb" / "v1" / "db"), "indexed");
    EXPECT_EQ(read(l.current.data / "CacheStorage" / "salt"), "cache api");
    EXPECT_EQ(read(l.current.cache / "WebKitCache" / "Version 17" / "salt"), "http cache");
    EXPECT_FALSE(fs::exists(l.legacy.data));
    EXPECT_FALSE(fs::exists(l.legacy.cache));
}

TEST(LegacyWebData, NothingMovesOnceTheNewFolderExists) {
    TempTree tree;
    const Layout l = layout_in(tree.path());
    write(l.current.data / "localstorage" / "kept", "new");
    write(l.legacy.data / "localstorage" / "kept", "old");
    write(l.legacy.cache / "CacheStorage" / "salt", "old cache api");

    EXPECT_TRUE(adopt_legacy_web_data(l.legacy, l.current).empty());
    EXPECT_EQ(read(l.current.data / "localstorage" / "kept"), "new");
    EXPECT_EQ(read(l.legacy.data / "localstorage" / "kept"), "old");
    EXPECT_FALSE(fs::exists(l.current.data / "CacheStorage"));
}

TEST(LegacyWebData, OtherFilesInTheOldCacheFolderStay) {
    TempTree tree;
    const Layout l = layout_in(tree.path());
    write(l.legacy.cache / "CacheStorage" / "salt", "cache api");
    write(l.legacy.cache / "something-else", "not ours to move");

    EXPECT_TRUE(adopt_legacy_web_data(l.legacy, l.current).empty());
    EXPECT_EQ(read(l.current.data / "CacheStorage" / "salt"), "cache api");
    EXPECT_EQ(read(l.legacy.cache / "something-else"), "not ours to move");
}

TEST(LegacyWebData, NoEarlierDataGivesNoFolderAndNoFailure) {
    TempTree tree;
    const Layout l = layout_in(tree.path());
    EXPECT_TRUE(adopt_legacy_web_data(l.legacy, l.current).empty());
    EXPECT_FALSE(fs::exists(l.current.data));
}

TEST(LegacyWebData, AMoveThatFailsIsReportedAndLeavesTheDataWhereItWas) {
    TempTree tree;
    const Layout l = layout_in(tree.path());
    write(l.legacy.data / "localstorage" / "kept", "old");
    // The new data folder's parent is a file: nothing can be created there.
    const Layout blocked{l.legacy, {tree.path() / "a-file" / "Orvanta", l.current.cache}};
    write(tree.path() / "a-file", "");

    const auto failures = adopt_legacy_web_data(blocked.legacy, blocked.current);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("cannot move"), std::string::npos) << failures[0];
    EXPECT_EQ(read(l.legacy.data / "localstorage" / "kept"), "old");
}

// Both backends place the gradient with core::gradient_line; cairo spreads the colours along it
// here, core::gradient_colour_at does it pixel by pixel where the toolkit has no such gradient.
// The two must give the same colours, or a window would change colour from one platform to the
// other.
TEST(WindowBackground, ThePixelByPixelGradientIsTheOneCairoPaints) {
    const std::vector<GradientStop> stops{{0.0, 0x1e3c72}, {0.5, 0x2a5298}, {1.0, 0x7e22ce}};
    constexpr int kWidth = 60, kHeight = 40;
    for (const double angle : {0.0, 90.0, 135.0, 180.0, 250.0}) {
        const WindowBackground background{angle, stops};
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        cairo_t* cr = cairo_create(surface);
        paint_background(cr, kWidth, kHeight, background);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < kHeight; y += 3) {
            for (int x = 0; x < kWidth; x += 3) {
                const auto painted =
                    *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xffffff;
                const std::uint32_t computed = core::gradient_colour_at(background, kWidth, kHeight, x, y);
                for (const int shift : {16, 8, 0}) {
                    const int a = static_cast<int>((painted >> shift) & 0xff);
                    const int b = static_cast<int>((computed >> shift) & 0xff);
                    ASSERT_NEAR(a, b, 2) << "angle " << angle << " at " << x << "," << y;
                }
            }
        }
        cairo_surface_destroy(surface);
    }
    EXPECT_EQ(core::gradient_colour_at(WindowBackground{}, kWidth, kHeight, 0, 0), 0u)
        << "no stops, no colour";
}

// GDK 3.24's Wayland backend logs one of four messages and calls _exit(1) when the compositor's
// connection breaks; which one depends on where its event source was when the socket closed, so
// each must start the stop sequence.
TEST(WaylandConnectionLoss, EveryMessageGdkLogsBeforeItsExitIsRecognisedAndNothingElse) {
    const struct {
        const char* message;
        bool lost;
    } cases[] = {
        {"Error reading events from display: Broken pipe", true},
        {"Error flushing display: Broken pipe", true},
        {"Error 32 (Broken pipe) dispatching to Wayland display.", true},
        {"Error 71 (Protocol error) dispatching to Wayland display.", true},
        {"Lost connection to Wayland compositor.", true},
        {"Error reading file", false},
        {"Error 2 (No such file or directory)", false},
        {"dispatching to Wayland display.", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tells_wayland_connection_lost(c.message), c.lost) << c.message;
}

}  // namespace
}  // namespace orvanta::shell::gtk
