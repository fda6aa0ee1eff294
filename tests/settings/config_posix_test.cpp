// SPDX-License-Identifier: MIT
// A save that fails while the new file is being written (the file-size limit stands in for a
// full disk; it stops root as well) leaves the previous settings file as it was.
#include <gtest/gtest.h>

#include "file_size_limit_posix.hpp"
#include "platform/platform.hpp"
#include "settings/config.hpp"
#include "testkit.hpp"

namespace orvanta::settings {
namespace {

namespace fs = std::filesystem;

TEST(InterruptedSave, LeavesTheOldFileIntact) {
    testkit::TempFolder temp;
    testkit::ScopedEnvironment local("LOCALAPPDATA", platform::path_to_utf8(temp.path()));
    const fs::path folder = temp / "Orvanta";
    fs::create_directories(folder);
    const std::string old_content = "{\n  \"language\": \"en\"\n}";
    testkit::write_bytes(folder / "config.json", old_content);

    testkit::CapturedOutput output;
    Result<void> saved;
    {
        testkit::FileSizeLimit limit(8);
        saved = save_config(AppConfig{"a language code far longer than the limit"});
    }
    EXPECT_EQ(output.finish(), "");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Failed to write config: " + platform::system_error_text(EFBIG));
    EXPECT_EQ(testkit::read_bytes(folder / "config.json"), old_content);
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<fs::path>{"config.json"});
}

}  // namespace
}  // namespace orvanta::settings
