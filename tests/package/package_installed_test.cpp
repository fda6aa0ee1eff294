// SPDX-License-Identifier: MIT
// The installed package (make package-test, as root on a throwaway machine): the program started
// through the desktop entry's Exec line as a launcher would, from the user's home folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "child.hpp"
#include "manifest/manifest.hpp"
#include "packaged_run.hpp"

namespace {

namespace fs = std::filesystem;

// The Exec line's program looked up on PATH, as a launcher does for a name without a slash.
fs::path launcher_program(const std::string& exec) {
    const std::string name = exec.substr(0, exec.find(' '));
    if (name.find('/') != std::string::npos) return name;
    std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');) {
        if (!folder.empty() && ::access((fs::path(folder) / name).c_str(), X_OK) == 0)
            return fs::path(folder) / name;
    }
    return {};
}

TEST(InstalledPackage, StartsFromTheDesktopEntryShowsTheDemoInterfaceAndStopsTheServerOnClose) {
    const std::string id(orvanta::manifest::manifest().identity.identifier);
    const fs::path entry = fs::path("/usr/share/applications") / (id + ".desktop");
    ASSERT_TRUE(fs::exists(entry));
    const fs::path program = launcher_program(orvanta::testing::desktop_entry_value(entry, "Exec"));
    ASSERT_EQ(program, "/usr/bin/orvanta");

    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    fs::current_path(home);  // a launcher starts programs in the home folder, not the install folder
    orvanta::testing::TempFolder output;
    orvanta::testing::PackagedRun run;
    run.program = program;
    run.app_dir = "/usr/lib/orvanta";
    run.window_class = orvanta::testing::desktop_entry_value(entry, "StartupWMClass");
    run.output = output.path();
    ASSERT_EQ(run.window_class, id);
    orvanta::testing::run_packaged_shell(run);
}

}  // namespace
