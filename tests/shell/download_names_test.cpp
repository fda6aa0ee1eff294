// SPDX-License-Identifier: MIT
// Where a download's data goes until it is complete, for names up to the 255-byte limit: a file
// is really made there, beside the target, under a hidden name that keeps whole characters.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <string>

#include "shell/gtk/downloads.hpp"

#include "temp_folder.hpp"

namespace orvanta::shell::gtk {
namespace {

namespace fs = std::filesystem;

using TempTree = orvanta::testing::ScratchFolder;

std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string text;
    while (text.size() + piece.size() <= bytes) text += piece;
    return text;
}

struct NameCase {
    const char* name;
    std::string file_name;
};

TEST(PartialDownloads, FitBesideTargetsOfEveryLength) {
    const NameCase cases[] = {
        {"short", "export.csv"},
        {"ascii at the limit", repeated("a", 251) + ".csv"},
        {"two-byte characters at the limit", repeated("\xc3\xa9", 250) + ".csv"},             // é
        {"four-byte characters near the limit", repeated("\xf0\x9f\x94\xac", 248) + ".csv"},  // 🔬
        {"three-byte characters, odd length", repeated("\xe2\x82\xac", 249) + "a.csv"},       // €
    };
    TempTree tree;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.file_name.size(), 255u);
        const fs::path target = tree.path() / c.file_name;
        const fs::path partial = partial_path_for(target);
        EXPECT_EQ(partial.parent_path(), tree.path());
        const std::string name = partial.filename().string();
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(name, parts, std::regex(R"(\.(.*)\.([0-9]+)-[0-9a-f]{8}\.part)")))
            << name;
        EXPECT_EQ(parts[2].str(), std::to_string(::getpid()));
        const std::string kept = parts[1].str();
        EXPECT_EQ(c.file_name.substr(0, kept.size()), kept);
        EXPECT_TRUE(g_utf8_validate(kept.data(), static_cast<gssize>(kept.size()), nullptr));
        if (c.file_name.size() < 200) {
            EXPECT_EQ(kept, c.file_name);
        }
        // The limit is really met: the file can be made, and the target beside it.
        const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        if (fd >= 0) ::close(fd);
        EXPECT_GE(::rename(partial.c_str(), target.c_str()), 0) << std::strerror(errno);
    }
}

}  // namespace
}  // namespace orvanta::shell::gtk
