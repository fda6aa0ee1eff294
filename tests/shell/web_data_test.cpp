// SPDX-License-Identifier: MIT
// The web data folders and the cookie file as the engine's context leaves them on disk: the
// user's alone, whatever an earlier version or the move of the earlier layout left there. Each
// case makes the context in a child process, since GLib reads the XDG folders once per process.
// Under the test display: the engine's context needs one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>  // program_invocation_short_name
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "shell/gtk/hosting_gtk.hpp"

#include "temp_folder.hpp"

namespace orvanta::shell::gtk {
namespace {

namespace fs = std::filesystem;

using TempTree = orvanta::testing::ScratchFolder;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

void write(const fs::path& path, const std::string& text, mode_t mode) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Before {
    const char* name;
    std::function<void(const fs::path& root)> prepare;
};

void PrintTo(const Before& c, std::ostream* out) { *out << c.name; }

// What the tests' XDG folders hold: the application's folders, and the earlier layout's (named
// after the program, here this test executable).
fs::path data_home(const fs::path& root) { return root / "share"; }
fs::path cache_home(const fs::path& root) { return root / "cache"; }
const std::string kName = "Orvanta";

class WebDataOnDisk : public ::testing::TestWithParam<Before> {};

TEST_P(WebDataOnDisk, FoldersAreTheUsersAloneAndSoIsTheCookieFile) {
    TempTree tree;
    const fs::path root = tree.path();
    GetParam().prepare(root);
    const pid_t child = ::fork();
    if (child == 0) {
        ::umask(022);
        ::setenv("XDG_DATA_HOME", data_home(root).c_str(), 1);
        ::setenv("XDG_CACHE_HOME", cache_home(root).c_str(), 1);
        if (!gtk_init_check(nullptr, nullptr)) ::_exit(5);  // the engine's context needs the display
        WebKitWebContext* context = create_web_context(kName);
        g_object_unref(context);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(mode_of(data_home(root) / kName), mode_t(0700));
    EXPECT_EQ(mode_of(cache_home(root) / kName), mode_t(0700));
    EXPECT_EQ(mode_of(data_home(root) / kName / "cookies.sqlite"), mode_t(0600));
}

const std::string kLegacyName = program_invocation_short_name;

INSTANTIATE_TEST_SUITE_P(
    Cases, WebDataOnDisk,
    ::testing::Values(
        Before{"NothingYet", [](const fs::path&) {}},
        Before{"FoldersAndCookiesOfAnEarlierVersion",
               [](const fs::path& root) {
                   write(data_home(root) / kName / "cookies.sqlite", "", 0644);
                   write(cache_home(root) / kName / "WebKitCache" / "salt", "http cache", 0644);
                   ::chmod((data_home(root) / kName).c_str(), 0755);
                   ::chmod((cache_home(root) / kName).c_str(), 0755);
               }},
        Before{
            "TheEarlierLayoutMovedOver",
            [](const fs::path& root) {
                write(data_home(root) / kLegacyName / "localstorage" / "a.localstorage", "local", 0644);
                write(data_home(root) / kLegacyName / "cookies.sqlite", "", 0644);
                write(cache_home(root) / kLegacyName / "CacheStorage" / "salt", "cache api", 0644);
                write(cache_home(root) / kLegacyName / "WebKitCache" / "salt", "http cache", 0644);
                for (const fs::path& folder : {data_home(root) / kLegacyName, cache_home(root) / kLegacyName})
                    ::chmod(folder.c_str(), 0755);
            }}),
    [](const auto& info) { return std::string(info.param.name); });

// Tightening keeps what is there: the cookies of an earlier run stay.
TEST(WebDataOnDisk, AnExistingCookieFileKeepsItsContent) {
    TempTree tree;
    const WebDataFolders folders{tree.path() / "share" / kName, tree.path() / "cache" / kName};
    write(folders.data / "cookies.sqlite", "SQLite format 3", 0644);
    EXPECT_TRUE(keep_web_data_private(folders).empty());
    EXPECT_EQ(read(folders.data / "cookies.sqlite"), "SQLite format 3");
    EXPECT_EQ(mode_of(folders.data / "cookies.sqlite"), mode_t(0600));
}

}  // namespace
}  // namespace orvanta::shell::gtk
