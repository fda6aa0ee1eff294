// SPDX-License-Identifier: MIT
// The compiled-in pages and window icon, compared with the files they were built from.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "manifest/manifest.hpp"

namespace orvanta::manifest {
namespace {

// Checks the data built into the program against files read at test time: pages byte for byte, the
// window icon pixel for pixel, and the splash page's script hash against one computed by a
// separate Python script. File and command helpers return an empty string when they cannot open
// their source, so the tests assert on the expected value before comparing with it. This one reads
// in binary mode so that line ends stay as they are on disk.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Runs a command and returns its standard output with the final line end removed.
std::string command_output(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    // fgets takes at most 255 characters at a time; a longer line arrives in pieces that the loop
    // joins again.
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    ::pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

class CompiledPages : public ::testing::TestWithParam<const char*> {};

TEST_P(CompiledPages, ComeBackByteIdentical) {
    const std::string key = GetParam();
    // The key starts with a slash, so it serves both as the lookup key and as the rest of the file
    // path.
    const std::string original = read_file(ORVANTA_PUBLIC_DIR + key);
    ASSERT_FALSE(original.empty()) << key;
    const std::optional<shell::CompiledPage> page = compiled_page(key);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->body, original);
    EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
}

INSTANTIATE_TEST_SUITE_P(Pages, CompiledPages, ::testing::Values("/index.html", "/splash.html"),
                         [](const auto& info) {
                             // Test names may not contain "/" or ".", so only the part between
                             // them is kept: in "/index.html" the dot is at 6, and substr(1, 5)
                             // gives "index".
                             return std::string(info.param).substr(1, std::string(info.param).find('.') - 1);
                         });

TEST(CompiledPages, UnknownPathsAreAbsent) {
    // Lookup is by exact key: a missing leading slash, another letter case, a shortened extension
    // or a trailing slash each make a different path.
    for (const char* path :
         {"/missing.html", "index.html", "/index.htm", "/INDEX.HTML", "", "/", "/index.html/"}) {
        EXPECT_FALSE(compiled_page(path).has_value()) << path;
    }
}

TEST(CompiledPages, PlaceholderPageIsMinimal) {
    const std::optional<shell::CompiledPage> page = compiled_page("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->body.find("<head></head>"), std::string::npos);
    EXPECT_NE(page->body.find("<body>Loading Orvanta...<br></body>"), std::string::npos);
    EXPECT_EQ(page->body.find("<script"), std::string::npos);
    EXPECT_EQ(page->body.find("<style"), std::string::npos);
    // A page without an inline script has an empty hash, not the hash of an empty script.
    EXPECT_EQ(page->script_hash, "");
}

TEST(CompiledPages, SplashScriptHashMatchesAnIndependentComputation) {
    const std::string expected = command_output(std::string(ORVANTA_PYTHON) + " " + ORVANTA_SCRIPT_HASH_PY +
                                                " " + ORVANTA_PUBLIC_DIR + "/splash.html");
    // A command that fails to start or prints nothing gives an empty string, which is caught here.
    ASSERT_TRUE(expected.starts_with("sha256-")) << expected;
    const std::optional<shell::CompiledPage> page = compiled_page("/splash.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->script_hash, expected);
}

TEST(WindowIcon, IsTheRgbaImageFromIcons) {
    const Icon icon = window_icon();
    EXPECT_EQ(icon.width, 256);
    EXPECT_EQ(icon.height, 198);
    ASSERT_NE(icon.rgba, nullptr);
    const std::string expected = read_file(ORVANTA_WINDOW_ICON);
    // 256 x 198 pixels of four bytes make 202752 bytes. This must hold before the next line, which
    // reads expected.size() bytes through the icon's bare pointer; a longer file would send it
    // past the image.
    ASSERT_EQ(expected.size(), 256u * 198u * 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.rgba), expected.size()), expected);
}

}  // namespace
}  // namespace orvanta::manifest
