// SPDX-License-Identifier: MIT
// Loading and saving the settings file in a temporary folder, with the log lines they write.
#include "settings/config.hpp"

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "testkit.hpp"

namespace orvanta::settings {
namespace {

namespace fs = std::filesystem;
using testkit::CapturedOutput;
using testkit::ScopedEnvironment;

// Gives LOCALAPPDATA and APPDATA chosen values, compares the path that config_path() derives from
// them, then runs load_config() and save_config() against real folders. The path tables need no
// files. The loading and saving tests share a fixture that points LOCALAPPDATA at a temporary
// folder before the test body runs, so the functions under test find their file through the
// environment alone. Captured log text is compared whole, so an extra line fails a test just as an
// absent one does.
const fs::path kRelative = fs::path("Orvanta") / "config.json";

// ---- Where the file lives (variables every platform reads) -----------------------------------

struct PathCase {
    const char* name;
    std::optional<std::string> local_app_data;
    std::optional<std::string> app_data;
    std::string expected_base;  // "" for a relative path
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class ConfigPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ConfigPath, FollowsTheVariablesInOrder) {
    const PathCase& c = GetParam();
    ScopedEnvironment local("LOCALAPPDATA", c.local_app_data);
    ScopedEnvironment roaming("APPDATA", c.app_data);
    // With an empty base the join adds no separator, so the expected path is the relative
    // Orvanta/config.json.
    EXPECT_EQ(config_path(), platform::path_from_utf8(c.expected_base) / kRelative);
}

// Each row sets at least one of the two variables, if only to an empty text, so no row reaches the
// fallbacks that differ between platforms. The accented folder name is split into two literals
// because a hex escape takes in as many hex digits as follow: the "e" of "es" would otherwise
// become part of \xA9.
const PathCase kPathCases[] = {
    {"LocalAppDataWins", "/data/local", "/data/roaming", "/data/local"},
    {"LocalAppDataAlone", "/data/local", std::nullopt, "/data/local"},
    {"AppDataWhenLocalUnset", std::nullopt, "/data/roaming", "/data/roaming"},
    {"EmptyLocalCountsAsSet", "", "/data/roaming", ""},
    {"EmptyAppDataCountsAsSet", std::nullopt, "", ""},
    {"NonAsciiFolder",
     "/donn\xC3\xA9"
     "es",
     std::nullopt,
     "/donn\xC3\xA9"
     "es"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConfigPath, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigPathTouchesNothing, NoFolderIsCreated) {
    testkit::TempFolder temp;
    ScopedEnvironment local("LOCALAPPDATA", platform::path_to_utf8(temp.path()));
    CapturedOutput output;
    EXPECT_EQ(config_path(), temp.path() / kRelative);
    EXPECT_EQ(output.finish(), "");
    EXPECT_FALSE(fs::exists(temp / "Orvanta"));
}

// ---- Loading and saving ---------------------------------------------------------------------

class SettingsFile : public ::testing::Test {
protected:
    // The order of these members matters: each initializer uses the ones above it, and destruction
    // in reverse restores LOCALAPPDATA before the temporary folder is removed. The base folder is
    // only named here, not created, so a test starts with no folder at all.
    testkit::TempFolder temp;
    fs::path base = temp / "appdata";
    ScopedEnvironment local{"LOCALAPPDATA", platform::path_to_utf8(base)};
    fs::path folder = base / "Orvanta";
    fs::path file = folder / "config.json";

    void store(const std::string& text) {
        fs::create_directories(folder);
        testkit::write_bytes(file, text);
    }
    // Directory iteration has no defined order, so comparing the result with a list is reliable
    // only while one entry is expected. The folder must exist, or the iterator throws.
    std::vector<fs::path> folder_entries() const {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().filename());
        return entries;
    }
};

TEST_F(SettingsFile, NoFileGivesTheDefaultAndOneLine) {
    CapturedOutput output;
    const AppConfig config = load_config();
    EXPECT_EQ(output.finish(), "[Config] Using default config (fr)\n");
    EXPECT_EQ(config.language, "fr");
    EXPECT_FALSE(fs::exists(folder));  // reading creates nothing
}

struct LoadCase {
    const char* name;
    std::string content;
    std::string language;
    std::string log;
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

// The parameter comes in through WithParamInterface because SettingsFile already derives from
// ::testing::Test; TestWithParam would bring in a second copy of that base.
class LoadConfig : public SettingsFile, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadConfig, LogsWhatItLoaded) {
    const LoadCase& c = GetParam();
    store(c.content);
    CapturedOutput output;
    const AppConfig config = load_config();
    // The capture ends before the language is checked, so a failure message about the language
    // goes to the real standard output and not into the captured text.
    EXPECT_EQ(output.finish(), c.log);
    EXPECT_EQ(config.language, c.language);
}

// Has to stay above kLoadCases, which copies it: both are initialized at run time, in the order
// they are written.
const std::string kDefaultLine = "[Config] Using default config (fr)\n";

// A string value is taken as it is, even "de" or an empty one, while the other inputs fall back to
// "fr" as a whole. In KeyTwice neither "en" nor "de" wins. In NotUtf8 the byte E9 opens a
// three-byte sequence, but the "n" after it cannot continue one.
const LoadCase kLoadCases[] = {
    {"English", "{\n  \"language\": \"en\"\n}", "en", "[Config] Loaded language: en\n"},
    {"OtherCode", R"({"language": "de"})", "de", "[Config] Loaded language: de\n"},
    {"ExtraKeys", R"({"language": "en", "theme": "dark"})", "en", "[Config] Loaded language: en\n"},
    {"EmptyLanguage", R"({"language": ""})", "", "[Config] Loaded language: \n"},
    {"EmptyFile", "", "fr", kDefaultLine},
    {"EmptyObject", "{}", "fr", kDefaultLine},
    {"NumberValue", R"({"language": 5})", "fr", kDefaultLine},
    {"NullValue", R"({"language": null})", "fr", kDefaultLine},
    {"KeyTwice", R"({"language": "en", "language": "de"})", "fr", kDefaultLine},
    {"TextAfterBrace", R"({"language": "en"},)", "fr", kDefaultLine},
    {"ByteOrderMark", "\xEF\xBB\xBF{\"language\": \"en\"}", "fr", kDefaultLine},
    {"NotUtf8", "{\"language\": \"\xE9n\"}", "fr", kDefaultLine},
};

INSTANTIATE_TEST_SUITE_P(Cases, LoadConfig, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, AFolderInPlaceOfTheFileGivesTheDefault) {
    fs::create_directories(file);
    CapturedOutput output;
    EXPECT_EQ(load_config().language, "fr");
    EXPECT_EQ(output.finish(), kDefaultLine);
}

TEST_F(SettingsFile, SaveCreatesTheFolderAndWritesTheFormat) {
    CapturedOutput output;
    const Result<void> saved = save_config(AppConfig{"de"});
    EXPECT_EQ(output.finish(), "[Config] Saved language: de\n");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(testkit::read_bytes(file), "{\n  \"language\": \"de\"\n}");
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{"config.json"});  // no temporary file left
}

TEST_F(SettingsFile, SaveRewritesFromTheRecordAlone) {
    // The padding makes the old file far longer than the 22 bytes that replace it, so leftovers of
    // an overwrite without truncation would show in the byte comparison. The theme key must vanish
    // too, as AppConfig does not carry it.
    store("{\"theme\": \"dark\", \"language\": \"en\", \"padding\": \"" + std::string(200, 'x') + "\"}");
    CapturedOutput output;
    AppConfig config = load_config();
    config.language = "fr";
    ASSERT_TRUE(save_config(config).ok());
    EXPECT_EQ(output.finish(), "[Config] Loaded language: en\n[Config] Saved language: fr\n");
    EXPECT_EQ(testkit::read_bytes(file), "{\n  \"language\": \"fr\"\n}");
    // A capture can be finished only once, so the second load needs a new one.
    CapturedOutput again;
    EXPECT_EQ(load_config().language, "fr");
    EXPECT_EQ(again.finish(), "[Config] Loaded language: fr\n");
}

TEST_F(SettingsFile, FolderThatCannotBeCreated) {
    // The base path is taken by a regular file, so the Orvanta folder cannot be created under it.
    testkit::write_bytes(base, "a regular file where the base folder should be");
    CapturedOutput output;
    const Result<void> saved = save_config(AppConfig{"en"});
    EXPECT_EQ(output.finish(), "");  // no "[Config] Saved language:" line
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Failed to create config directory: " +
                                 platform::system_error_text(testkit::error_codes().blocked_by_file));
    EXPECT_EQ(testkit::read_bytes(base), "a regular file where the base folder should be");
}

TEST_F(SettingsFile, FileThatCannotBeWritten) {
    fs::create_directories(file / "inside");  // a non-empty folder named config.json
    CapturedOutput output;
    const Result<void> saved = save_config(AppConfig{"en"});
    EXPECT_EQ(output.finish(), "");
    ASSERT_FALSE(saved.ok());
    // The expected text is built from the platform's own error number, since both the number and
    // its wording differ between systems.
    EXPECT_EQ(saved.error(), "Failed to write config: " +
                                 platform::system_error_text(testkit::error_codes().is_a_directory));
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{"config.json"});  // the temporary file is gone
}

}  // namespace
}  // namespace orvanta::settings
