// SPDX-License-Identifier: MIT
// The instance lock in real folders: a place another user could have prepared (a folder that is
// not the user's own or that others may write to, a lock file that is not the user's own) is
// passed over for the next one, and with none left the start goes on unguarded and says so.
#include "platform/instance_lock.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child.hpp"

namespace fs = std::filesystem;
using orvanta::platform::InstanceLock;
using orvanta::testing::read_lines;
using orvanta::testing::read_text;
using orvanta::testing::start_child;
using orvanta::testing::TempFolder;
using orvanta::testing::wait_child;
using namespace std::chrono_literals;
using Why = InstanceLock::PassedOver::Why;

namespace {

constexpr const char* kIdentifier = "org.orvanta.lock-test";
constexpr const char* kLockName = "org.orvanta.lock-test.lock";
constexpr uid_t kNobody = 65534;

// The two places the lock may go, each a folder of the user's own (mode 0700) until a case spoils
// the runtime folder; the lock's environment points at them for the test's process.
class LockPlaces {
public:
    LockPlaces() {
        fs::create_directories(runtime());
        fs::create_directories(cache());
        ::chmod(runtime().c_str(), 0700);
        ::chmod(cache().c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
        ::setenv("XDG_CACHE_HOME", cache().c_str(), 1);
    }
    fs::path runtime() const { return root_.path() / "runtime"; }
    fs::path cache() const { return root_.path() / "cache"; }

private:
    TempFolder root_;
};

struct UnsafePlaceCase {
    const char* name;
    bool needs_root;
    Why why;
    bool file_flaw;  // the flaw is the lock file's, not the folder's
    void (*spoil)(const fs::path& runtime);
};

void PrintTo(const UnsafePlaceCase& c, std::ostream* out) { *out << c.name; }

const UnsafePlaceCase kUnsafePlaces[] = {
    {"FolderWritableByAll", false, Why::FolderWritableByOthers, false,
     [](const fs::path& runtime) { ::chmod(runtime.c_str(), 0777); }},
    {"FolderWritableByTheGroup", false, Why::FolderWritableByOthers, false,
     [](const fs::path& runtime) { ::chmod(runtime.c_str(), 0770); }},
    {"SharedFolderWithStickyBit", false, Why::FolderWritableByOthers, false,
     [](const fs::path& runtime) { ::chmod(runtime.c_str(), 01777); }},
    {"FolderOfAnotherUser", true, Why::FolderOfAnotherUser, false,
     [](const fs::path& runtime) { (void)::chown(runtime.c_str(), kNobody, kNobody); }},
    {"LockFileOfAnotherUser", true, Why::FileNotTheUsers, true,
     [](const fs::path& runtime) {
         std::ofstream(runtime / kLockName) << "";
         (void)::chown((runtime / kLockName).c_str(), kNobody, kNobody);
     }},
    {"LockFileIsALink", false, Why::FileNotTheUsers, true,
     [](const fs::path& runtime) {
         std::ofstream(runtime / "elsewhere") << "";
         fs::create_symlink(runtime / "elsewhere", runtime / kLockName);
     }},
};

class UnsafePlace : public ::testing::TestWithParam<UnsafePlaceCase> {};

}  // namespace

TEST_P(UnsafePlace, IsPassedOverForTheNextPlace) {
    const auto& c = GetParam();
    if (c.needs_root && ::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    LockPlaces places;
    c.spoil(places.runtime());

    InstanceLock lock(kIdentifier);
    EXPECT_EQ(lock.state(), InstanceLock::State::Held);
    EXPECT_TRUE(fs::exists(places.cache() / kLockName)) << "the lock is in the cache folder";
    ASSERT_EQ(lock.passed_over().size(), 1u);
    const fs::path expected_place = c.file_flaw ? places.runtime() / kLockName : places.runtime();
    EXPECT_EQ(lock.passed_over()[0].place, expected_place.string());
    EXPECT_EQ(lock.passed_over()[0].why, c.why);
    if (!c.file_flaw) {
        EXPECT_FALSE(fs::exists(places.runtime() / kLockName)) << "nothing is made in an unsafe folder";
    }
    // The second start of the session takes the same place and sees the first one there.
    InstanceLock second(kIdentifier);
    EXPECT_EQ(second.state(), InstanceLock::State::HeldByAnother);
}

INSTANTIATE_TEST_SUITE_P(Places, UnsafePlace, ::testing::ValuesIn(kUnsafePlaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstanceLockPlace, TheUsersOwnRuntimeFolderIsUsedAndASecondLockIsRefused) {
    LockPlaces places;
    InstanceLock first(kIdentifier);
    EXPECT_EQ(first.state(), InstanceLock::State::Held);
    EXPECT_TRUE(first.passed_over().empty());
    EXPECT_TRUE(fs::exists(places.runtime() / kLockName));
    EXPECT_FALSE(fs::exists(places.cache() / kLockName));
    InstanceLock second(kIdentifier);
    EXPECT_EQ(second.state(), InstanceLock::State::HeldByAnother);
    first.release();
    InstanceLock third(kIdentifier);
    EXPECT_EQ(third.state(), InstanceLock::State::Held) << "a released lock can be taken again";
}

// No safe place at all: the real start-up's claim goes on without a lock and logs each place it
// passed over, then that the start is unguarded.
TEST(InstanceLockPlace, WithNoSafePlaceTheStartGoesOnUnguardedAndSaysWhy) {
    TempFolder folder;
    const fs::path runtime = folder.path() / "shared-runtime";
    const fs::path cache = folder.path() / "shared-cache";
    fs::create_directories(runtime);
    fs::create_directories(cache);
    ::chmod(runtime.c_str(), 0777);
    ::chmod(cache.c_str(), 0775);
    TempFolder output;
    auto run = start_child(CLAIM_PROBE, {},
                           {{"XDG_RUNTIME_DIR", runtime.string()}, {"XDG_CACHE_HOME", cache.string()}},
                           output.path());
    ASSERT_EQ(wait_child(run, 30s), 0) << read_text(run.stderr_path);
    const std::vector<std::string> expected{
        "[App] Verrou d'instance : dossier " + runtime.string() +
            " ignoré (d'autres utilisateurs peuvent y écrire)",
        "[App] Verrou d'instance : dossier " + cache.string() +
            " ignoré (d'autres utilisateurs peuvent y écrire)",
        "[App] Aucun verrou d'instance utilisable : démarrage sans protection contre une seconde instance",
        "claimed",
    };
    EXPECT_EQ(read_lines(run.stdout_path), expected);
    EXPECT_FALSE(fs::exists(runtime / "org.orvanta.claim-probe.lock"));
    EXPECT_FALSE(fs::exists(cache / "org.orvanta.claim-probe.lock"));
}

// The usual case says nothing.
TEST(InstanceLockPlace, ASafePlaceIsTakenWithoutAWord) {
    TempFolder output;
    auto run = start_child(CLAIM_PROBE, {}, {}, output.path());
    ASSERT_EQ(wait_child(run, 30s), 0) << read_text(run.stderr_path);
    EXPECT_EQ(read_lines(run.stdout_path), std::vector<std::string>{"claimed"});
}
