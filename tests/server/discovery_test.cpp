// SPDX-License-Identifier: MIT
#include "server/discovery.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "server/quoted_form.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using orvanta::server::find_server;
using orvanta::server::LaunchMode;
using orvanta::server::server_names;

// Entries are written with LONG and SHORT standing for this platform's two server names; a
// trailing "/" makes a folder instead of a file.
struct DiscoveryCase {
    // Becomes part of the test's name, so only letters, digits and underscores are possible.
    const char* name;
    // Created in a fresh folder for each case; their order here has no influence on the search.
    std::vector<std::string> entries;
    std::optional<LaunchMode> mode;  // nullopt: nothing found
    std::string executable;          // relative to the application directory
    std::string working_directory;   // relative; "" is the application directory itself
    // Shown in test listings by name rather than as raw bytes.
    friend void PrintTo(const DiscoveryCase& value, std::ostream* out) { *out << value.name; }
};

// Turns a table path into a real one: "binaries/backend/LONG.old" becomes the long name plus
// ".old" in that folder.
std::string expand(std::string text) {
    const auto names = server_names();
    for (const auto& [marker, name] : {std::pair{std::string("LONG"), names.long_name},
                                       std::pair{std::string("SHORT"), names.short_name}}) {
        // The search starts from the beginning after each replacement, so it ends only because the
        // server names do not contain the markers LONG and SHORT themselves.
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
            text.replace(at, marker.size(), name);
        }
    }
    return text;
}

class DiscoveryTest : public ::testing::TestWithParam<DiscoveryCase> {};

// Builds the case's files, runs the search on them and compares mode, executable and working
// directory.
TEST_P(DiscoveryTest, FindsTheFirstCandidateInSearchOrder) {
    const orvanta::testing::ScratchFolder app;
    for (const std::string& entry : GetParam().entries) {
        const std::string path = expand(entry);
        // Tested after expansion; the final "/" is not part of a marker, so it survives and still
        // tells a folder from a file.
        if (path.ends_with('/')) {
            app.folder(path);
        } else {
            app.file(path);
        }
    }
    const auto found = find_server(app.path(), server_names());
    if (!GetParam().mode) {
        // The message reads `found` only when the check fails, which is just when it holds a
        // value. The return keeps the checks below from using an empty result.
        EXPECT_FALSE(found.has_value()) << found->executable;
        return;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->mode, *GetParam().mode);
    EXPECT_EQ(found->executable, app.path() / fs::path(expand(GetParam().executable)));
    // The empty case is kept apart because joining a path with "" adds a separator at the end, and
    // "app/" does not compare equal to "app".
    const fs::path expected_folder = GetParam().working_directory.empty()
                                         ? app.path()
                                         : app.path() / fs::path(GetParam().working_directory);
    EXPECT_EQ(found->working_directory, expected_folder);
}

// Together the cases fix the order: binaries/backend, resources/binaries/backend, then backend,
// each with the long name before the short one; after these the single files LONG, binaries/LONG,
// SHORT, binaries/SHORT. A single file runs in the application directory even when it lies in
// binaries. The last case shows that a folder with the server's name is accepted like a file.
const DiscoveryCase kCases[] = {
    {"BothNamesInOneFolderStartsTheLongOne",
     {"binaries/backend/LONG", "binaries/backend/SHORT"},
     LaunchMode::Standalone,
     "binaries/backend/LONG",
     "binaries/backend"},
    {"ShortInFirstFolderBeatsLongInSecond",
     {"binaries/backend/SHORT", "resources/binaries/backend/LONG"},
     LaunchMode::StandaloneLegacy,
     "binaries/backend/SHORT",
     "binaries/backend"},
    {"SecondStandaloneFolder",
     {"resources/binaries/backend/LONG", "backend/LONG"},
     LaunchMode::Standalone,
     "resources/binaries/backend/LONG",
     "resources/binaries/backend"},
    {"ThirdStandaloneFolder", {"backend/SHORT"}, LaunchMode::StandaloneLegacy, "backend/SHORT", "backend"},
    {"EmptyStandaloneFolderIsPassedOver",
     {"binaries/backend/", "backend/LONG"},
     LaunchMode::Standalone,
     "backend/LONG",
     "backend"},
    {"StandaloneBeforeOneFile",
     {"LONG", "binaries/LONG", "backend/SHORT"},
     LaunchMode::StandaloneLegacy,
     "backend/SHORT",
     "backend"},
    {"OneFileLongBesideTheShell",
     {"LONG", "binaries/LONG", "SHORT", "binaries/SHORT"},
     LaunchMode::OneFile,
     "LONG",
     ""},
    {"OneFileLongInBinaries",
     {"binaries/LONG", "SHORT", "binaries/SHORT"},
     LaunchMode::OneFile,
     "binaries/LONG",
     ""},
    {"OneFileShortBesideTheShell", {"SHORT", "binaries/SHORT"}, LaunchMode::OneFile, "SHORT", ""},
    {"OneFileShortInBinaries", {"binaries/SHORT"}, LaunchMode::OneFile, "binaries/SHORT", ""},
    {"NothingFound", {}, std::nullopt, "", ""},
    {"OtherFilesAreNotServers",
     {"binaries/backend/LONG.old", "binaries/other", "backend/"},
     std::nullopt,
     "",
     ""},
    {"AFolderBearingTheLongNameCounts",
     {"binaries/backend/LONG/"},
     LaunchMode::Standalone,
     "binaries/backend/LONG",
     "binaries/backend"},
};

// Names each test after its case, so a failure points to the table row instead of a number.
INSTANTIATE_TEST_SUITE_P(Table, DiscoveryTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApplicationDirectory, IsTheExecutablesFolderOrTheWorkingDirectory) {
    using orvanta::server::application_directory_of;
    EXPECT_EQ(application_directory_of(std::nullopt), fs::path("."));
    // A bare file name has no folder part, so the result is "." as for an unknown executable, not
    // an empty path.
    EXPECT_EQ(application_directory_of(fs::path("orvanta")), fs::path("."));
    EXPECT_EQ(application_directory_of(fs::path("apps") / "orvanta" / "orvanta"),
              fs::path("apps") / "orvanta");
    // The real directory depends on where the tests run, so only its not being empty can be
    // checked.
    EXPECT_FALSE(orvanta::server::application_directory().empty());
}

TEST(ModeLogLines, NameTheModeAndThePathsInQuotedForm) {
    using orvanta::server::mode_log_lines;
    using orvanta::server::quoted_path;
    // Nothing is created on disk: the log lines are made from the paths alone.
    const fs::path folder = fs::path("app") / "binaries" / "backend";
    const fs::path executable = folder / "server";
    // Only this mode gives two lines, first the folder and then the executable. The legacy mode
    // names the folder alone, and the one-file mode names the executable instead of the folder.
    EXPECT_EQ(mode_log_lines({LaunchMode::Standalone, executable, folder}),
              (std::vector<std::string>{"[FastAPI] Mode STANDALONE detecte: " + quoted_path(folder),
                                        "[FastAPI] Lancement backend: " + quoted_path(executable)}));
    EXPECT_EQ(
        mode_log_lines({LaunchMode::StandaloneLegacy, executable, folder}),
        (std::vector<std::string>{"[FastAPI] Mode STANDALONE (legacy) detecte: " + quoted_path(folder)}));
    EXPECT_EQ(mode_log_lines({LaunchMode::OneFile, fs::path("app") / "server", fs::path("app")}),
              (std::vector<std::string>{"[FastAPI] Mode ONEFILE detecte: " +
                                        quoted_path(fs::path("app") / "server")}));
}

}  // namespace
