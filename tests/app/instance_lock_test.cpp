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

// The real start-up's claim: each place passed over is one line, and a start left without any
// lock goes on and says so.
struct ClaimCase {
    const char* name;
    bool needs_root;
    void (*prepare)(const fs::path& runtime, const fs::path& cache);
    // The lines expected, with R standing for the runtime folder and C for the cache folder.
    std::vector<std::string> lines;
};

void PrintTo(const ClaimCase& c, std::ostream* out) { *out << c.name; }

const std::string kUnguarded =
    "[App] Aucun verrou d'instance utilisable : démarrage sans protection contre une seconde instance";

const ClaimCase kClaimCases[] = {
    {"BothFoldersWritableByOthers",
     false,
     [](const fs::path& runtime, const fs::path& cache) {
         ::chmod(runtime.c_str(), 0777);
         ::chmod(cache.c_str(), 0775);
     },
     {"[App] Verrou d'instance : dossier R ignoré (d'autres utilisateurs peuvent y écrire)",
      "[App] Verrou d'instance : dossier C ignoré (d'autres utilisateurs peuvent y écrire)", kUnguarded,
      "claimed"}},
    {"RuntimeFolderOfAnotherUser",
     true,
     [](const fs::path& runtime, const fs::path&) { (void)::chown(runtime.c_str(), kNobody, kNobody); },
     {"[App] Verrou d'instance : dossier R ignoré (il appartient à un autre utilisateur)", "claimed"}},
    {"LockFileIsALinkAndCacheWritableByOthers",
     false,
     [](const fs::path& runtime, const fs::path& cache) {
         fs::create_symlink(runtime / "elsewhere", runtime / "org.orvanta.claim-probe.lock");
         ::chmod(cache.c_str(), 0757);
     },
     {"[App] Verrou d'instance : fichier R/org.orvanta.claim-probe.lock ignoré (ce n'est pas un fichier de "
      "l'utilisateur)",
      "[App] Verrou d'instance : dossier C ignoré (d'autres utilisateurs peuvent y écrire)", kUnguarded,
      "claimed"}},
};

class Claim : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(Claim, LogsEachPlacePassedOverAndGoesOnWithoutALock) {
    const auto& c = GetParam();
    if (c.needs_root && ::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    TempFolder folder;
    const fs::path runtime = folder.path() / "runtime";
    const fs::path cache = folder.path() / "cache";
    fs::create_directories(runtime);
    fs::create_directories(cache);
    ::chmod(runtime.c_str(), 0700);
    ::chmod(cache.c_str(), 0700);
    c.prepare(runtime, cache);
    TempFolder output;
    auto run = start_child(CLAIM_PROBE, {},
                           {{"XDG_RUNTIME_DIR", runtime.string()}, {"XDG_CACHE_HOME", cache.string()}},
                           output.path());
    ASSERT_EQ(wait_child(run, 30s), 0) << read_text(run.stderr_path);
    std::vector<std::string> expected;
    for (std::string line : c.lines) {
        if (const auto at = line.find(" R"); at != std::string::npos)
            line.replace(at + 1, 1, runtime.string());
        if (const auto at = line.find(" C "); at != std::string::npos)
            line.replace(at + 1, 1, cache.string());
        expected.push_back(line);
    }
    EXPECT_EQ(read_lines(run.stdout_path), expected);
}

INSTANTIATE_TEST_SUITE_P(Places, Claim, ::testing::ValuesIn(kClaimCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nowhere to put the lock at all (no runtime folder, no home): the start goes on and says so.
TEST(InstanceLockPlace, WithNoPlaceAtAllTheStartGoesOnUnguarded) {
    TempFolder output;
    auto run = start_child(CLAIM_PROBE, {}, {{"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", ""}, {"HOME", ""}},
                           output.path());
    ASSERT_EQ(wait_child(run, 30s), 0) << read_text(run.stderr_path);
    EXPECT_EQ(read_lines(run.stdout_path), (std::vector<std::string>{kUnguarded, "claimed"}));
}

// The usual case says nothing.
TEST(InstanceLockPlace, ASafePlaceIsTakenWithoutAWord) {
    TempFolder output;
    auto run = start_child(CLAIM_PROBE, {}, {}, output.path());
    ASSERT_EQ(wait_child(run, 30s), 0) << read_text(run.stderr_path);
    EXPECT_EQ(read_lines(run.stdout_path), std::vector<std::string>{"claimed"});
}
