// SPDX-License-Identifier: MIT
// The package extracted into a temp folder and started from there through its /usr/bin link,
// under the test display, with the demo analysis server it ships.
#include <gtest/gtest.h>

#include "child.hpp"
#include "manifest/manifest.hpp"
#include "packaged_run.hpp"

namespace {

namespace fs = std::filesystem;
using orvanta::testing::command_output;

TEST(ExtractedPackage, StartsThroughTheLinkShowsTheDemoInterfaceAndStopsTheServerOnClose) {
    orvanta::testing::TempFolder folder;
    const fs::path root = folder.path() / "root";
    int status = 0;
    const std::string out = command_output(
        "dpkg-deb -x '" + std::string(PACKAGE_FILE) + "' '" + root.string() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    const fs::path home = folder.path() / "home";
    fs::create_directories(home);
    fs::create_directories(folder.path() / "output");

    const std::string id(orvanta::manifest::manifest().identity.identifier);
    orvanta::testing::PackagedRun run;
    run.program = root / "usr/bin/orvanta";  // the link: the application folder is the link's target's
    run.app_dir = root / "usr/lib/orvanta";
    run.window_class = orvanta::testing::desktop_entry_value(
        root / "usr/share/applications" / (id + ".desktop"), "StartupWMClass");
    run.output = folder.path() / "output";
    // Everything the program and its web engine keep stays in the temp folder.
    run.environment = {{"HOME", home.string()},
                       {"XDG_CONFIG_HOME", ""},  // empty: unset, so $HOME/.config
                       {"XDG_DATA_HOME", (home / ".local/share").string()},
                       {"XDG_CACHE_HOME", (home / ".cache").string()}};
    ASSERT_EQ(run.window_class, id);
    orvanta::testing::run_packaged_shell(run);
}

}  // namespace
