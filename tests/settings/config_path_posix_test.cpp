// SPDX-License-Identifier: MIT
// Where the settings file lives on Linux: after LOCALAPPDATA and APPDATA come XDG_CONFIG_HOME,
// $HOME/.config and the working directory. An empty XDG_CONFIG_HOME is unset, as the XDG base
// directory rules say; the Windows names keep counting an empty value as set.
#include <gtest/gtest.h>

#include "settings/config.hpp"
#include "testkit.hpp"

namespace orvanta::settings {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnvironment;

struct PosixPathCase {
    const char* name;
    std::optional<std::string> local_app_data, app_data, xdg_config_home, home;
    fs::path expected_base;
};

void PrintTo(const PosixPathCase& c, std::ostream* out) { *out << c.name; }

class PosixConfigPath : public ::testing::TestWithParam<PosixPathCase> {};

TEST_P(PosixConfigPath, FollowsTheVariablesInOrder) {
    const PosixPathCase& c = GetParam();
    ScopedEnvironment local("LOCALAPPDATA", c.local_app_data);
    ScopedEnvironment roaming("APPDATA", c.app_data);
    ScopedEnvironment xdg("XDG_CONFIG_HOME", c.xdg_config_home);
    ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(config_path(), c.expected_base / "Orvanta" / "config.json");
}

const auto kUnset = std::nullopt;

const PosixPathCase kPosixPathCases[] = {
    {"LocalAppDataFirst", "/l", "/a", "/x", "/h", "/l"},
    {"AppDataSecond", kUnset, "/a", "/x", "/h", "/a"},
    {"XdgThird", kUnset, kUnset, "/x", "/h", "/x"},
    {"HomeConfigFourth", kUnset, kUnset, kUnset, "/h", "/h/.config"},
    {"WorkingDirectoryLast", kUnset, kUnset, kUnset, kUnset, "."},
    {"EmptyXdgIsUnset", kUnset, kUnset, "", "/h", "/h/.config"},
    {"EmptyXdgWithoutHomeGivesWorkingDirectory", kUnset, kUnset, "", kUnset, "."},
    {"EmptyLocalAppDataCountsAsSet", "", "/a", "/x", "/h", ""},
    {"EmptyAppDataCountsAsSet", kUnset, "", "/x", "/h", ""},
    {"EmptyHomeGivesRelativeConfig", kUnset, kUnset, kUnset, "", ".config"},
    {"NonUtf8LocalAppDataIsSkipped", "/l\xFF", "/a", "/x", "/h", "/a"},
    {"NonUtf8XdgIsSkipped", kUnset, kUnset, "/x\xC0\xAF", "/h", "/h/.config"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PosixConfigPath, ::testing::ValuesIn(kPosixPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta::settings
