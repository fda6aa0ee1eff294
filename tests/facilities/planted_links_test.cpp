// SPDX-License-Identifier: MIT
// The file facility's writes meet the same link protection as write_text_file: a link that
// another user planted in a shared folder such as /tmp is not written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "child.hpp"
#include "fixtures.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/facilities/facilities.hpp"

namespace orvanta::shell::facilities {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Each operation gets the link as its destination and must fail, leaving both the link and the
// file behind it as they were.
TEST(PlantedLinks, NoWriteOfTheFileFacilityFollowsAnotherUsersLinkInASharedFolder) {
    // Giving a file to another user needs root, so other runs skip rather than fail.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a link owned by another user";
    orvanta::testing::TempFolder temp;
    const fs::path victim = temp.path() / "home" / "victim.txt";
    const fs::path shared = temp.path() / "shared";
    fs::create_directories(victim.parent_path());
    fs::create_directories(shared);
    shell::testing::write_bytes(victim, "old");
    shell::testing::write_bytes(temp.path() / "source.txt", "copied");
    const fs::path link = shared / "report.csv";
    fs::create_symlink(victim, link);
    // lchown changes the owner of the link itself, where chown would follow it and change
    // victim.txt; -1 keeps the group.
    ASSERT_EQ(::lchown(link.c_str(), 65534, -1), 0);
    // World-writable with the sticky bit, the mode /tmp has.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);

    OperationTable table = file_system_operations("**");
    const bridge::PageLocation caller;
    struct Case {
        std::string operation;
        json args;
    };
    const Case cases[] = {
        {"write_file", {{"path", link.string()}, {"data", "bmV3"}}},
        {"write_text_file", {{"path", link.string()}, {"contents", "new"}}},
        {"copy_file", {{"from", (temp.path() / "source.txt").string()}, {"to", link.string()}}},
    };
    for (const Case& c : cases) {
        auto answer = table.at(c.operation)(c.args, caller);
        ASSERT_FALSE(answer) << c.operation;
        // The whole message is compared, so a refusal for some other reason, such as a bad
        // argument, does not pass.
        EXPECT_EQ(answer.error(), "fs." + c.operation + ": cannot write \"" + link.string() +
                                      "\": Permission denied (os error 13)");
        // Checked after each operation, so a changed file is blamed on the right one.
        EXPECT_EQ(shell::testing::read_bytes(victim), "old") << c.operation;
    }
    // Replacing the link with a regular file would also leave the victim untouched, so that is
    // ruled out here.
    EXPECT_TRUE(fs::is_symlink(link));
    // One entry means victim.txt alone: no temporary file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(victim.parent_path()), fs::directory_iterator{}), 1);
}

}  // namespace
}  // namespace orvanta::shell::facilities
