// SPDX-License-Identifier: MIT
// Where the settings file lives on Windows: LOCALAPPDATA, APPDATA, then the working directory.
#include <gtest/gtest.h>

#include "settings/config.hpp"
#include "testkit.hpp"

namespace orvanta::settings {
namespace {

TEST(WindowsConfigPath, WorkingDirectoryWhenBothAreUnset) {
    testkit::ScopedEnvironment local("LOCALAPPDATA", std::nullopt);
    testkit::ScopedEnvironment roaming("APPDATA", std::nullopt);
    EXPECT_EQ(config_path(), std::filesystem::path(".") / "Orvanta" / "config.json");
}

}  // namespace
}  // namespace orvanta::settings
