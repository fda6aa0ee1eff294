// SPDX-License-Identifier: MIT
// The Debian package built from this tree: every file of the layout with its mode, the link, the
// metadata and what Debian's own checkers say about it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "child.hpp"
#include "manifest/manifest.hpp"
#include "packaged_run.hpp"
#include "server/server_names.hpp"

namespace {

namespace fs = std::filesystem;
using orvanta::testing::command_output;
using orvanta::testing::desktop_entry_value;
using orvanta::testing::read_text;

// Unpacks the built package once into a temporary folder, then checks it with the system's own
// tools and by reading the unpacked files. Tests about files look under root(), while those about
// the package name, control fields and lintian go to PACKAGE_FILE itself, because extraction
// leaves the control data out. Identifier, version and server name come from the program's own
// code, so the expected paths follow a change there. The tests only read the shared tree and can
// run in any order.
const std::string kId(orvanta::manifest::manifest().identity.identifier);
const std::string kVersion(orvanta::manifest::manifest().identity.version);

// The package extracted once for the whole suite.
class Package : public ::testing::Test {
protected:
    // GoogleTest runs this once, before the suite's first test. dpkg-deb creates the root folder
    // itself, and 2>&1 puts its complaints into the text the assertion prints.
    static void SetUpTestSuite() {
        folder_ = new orvanta::testing::TempFolder();
        int status = 0;
        const std::string out = command_output(
            "dpkg-deb -x '" + std::string(PACKAGE_FILE) + "' '" + root().string() + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
    }
    // Resetting the pointer lets the suite be set up afresh when the tests are repeated in one
    // process.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path root() { return folder_->path() / "root"; }
    static fs::path desktop_file() { return root() / "usr/share/applications" / (kId + ".desktop"); }

private:
    // Static because each test gets its own fixture object. root() and desktop_file() dereference
    // it, so they may be called only between suite setup and teardown.
    static inline orvanta::testing::TempFolder* folder_ = nullptr;
};

// Relative on purpose: joining root() with a path that starts with a slash would drop root() and
// point into the running system.
std::string server_path() {
    return "usr/lib/orvanta/binaries/backend/" + std::string(orvanta::server::server_names().long_name);
}

TEST_F(Package, FileNameFollowsDebianConvention) {
    EXPECT_EQ(fs::path(PACKAGE_FILE).filename(), "orvanta_" + kVersion + "_amd64.deb");
}

// Comparing whole maps fails on a missing file, an extra file and a wrong mode alike, so a file
// added to the package needs its entry here.
TEST_F(Package, HoldsExactlyTheLayoutWithItsModes) {
    const std::map<std::string, unsigned> expected = {
        {"usr/lib/orvanta/orvanta", 0755},
        {server_path(), 0755},
        {"usr/share/applications/" + kId + ".desktop", 0644},
        {"usr/share/metainfo/" + kId + ".metainfo.xml", 0644},
        {"usr/share/icons/hicolor/32x32/apps/" + kId + ".png", 0644},
        {"usr/share/icons/hicolor/128x128/apps/" + kId + ".png", 0644},
        {"usr/share/icons/hicolor/128x128@2/apps/" + kId + ".png", 0644},
        {"usr/share/icons/hicolor/256x256/apps/" + kId + ".png", 0644},
        {"usr/share/icons/hicolor/512x512/apps/" + kId + ".png", 0644},
        {"usr/share/man/man1/orvanta.1.gz", 0644},
        {"usr/share/doc/orvanta/copyright", 0644},
        {"usr/share/doc/orvanta/changelog.gz", 0644},
    };
    std::map<std::string, unsigned> found;
    std::set<std::string> links;
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
        const std::string relative = entry.path().lexically_relative(root()).string();
        // Links are sorted out first because is_regular_file() follows them and would count
        // usr/bin/orvanta as a second program file.
        if (entry.is_symlink()) {
            links.insert(relative);
        } else if (entry.is_regular_file()) {
            struct stat info {};
            ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
            // The mask drops the file type but keeps the setuid, setgid and sticky bits: a setuid
            // program would show as 04755 and not match 0755.
            found[relative] = info.st_mode & 07777;
        } else {
            EXPECT_TRUE(entry.is_directory()) << relative;
        }
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(links, std::set<std::string>{"usr/bin/orvanta"});
    // Relative, so it leads to the program wherever the package is unpacked.
    EXPECT_EQ(fs::read_symlink(root() / "usr/bin/orvanta"), "../lib/orvanta/orvanta");
    // The text of a link can be right while its target is absent; canonical() resolves both paths
    // and fails if either does not exist.
    EXPECT_EQ(fs::canonical(root() / "usr/bin/orvanta"), fs::canonical(root() / "usr/lib/orvanta/orvanta"));
}

TEST_F(Package, ProgramsAreStrippedAndNoFileNamesTheBuildTrees) {
    for (const std::string& program : {std::string("usr/lib/orvanta/orvanta"), server_path()}) {
        const std::string kind = command_output("file -b '" + (root() / program).string() + "'");
        EXPECT_NE(kind.find("ELF 64-bit"), std::string::npos) << program << ": " << kind;
        // The comma matters: for an unstripped program file prints ", not stripped", which
        // contains "stripped" but not ", stripped".
        EXPECT_NE(kind.find(", stripped"), std::string::npos) << program << ": " << kind;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        std::string bytes = read_text(entry.path());
        // Compressed bytes would hide a path, so the manual page and changelog are searched in
        // their unpacked form.
        if (entry.path().extension() == ".gz")
            bytes = command_output("gzip -dc '" + entry.path().string() + "'");
        for (const std::string& tree : {std::string(SOURCE_TREE), std::string(BUILD_TREE)}) {
            EXPECT_EQ(bytes.find(tree), std::string::npos) << entry.path() << " names " << tree;
        }
    }
}

TEST_F(Package, ControlFieldsNameDependenciesMaintainerAndSection) {
    const auto field = [](const std::string& name) {
        // dpkg-deb ends the value with a newline, which is trimmed so that fields compare exactly.
        // Newlines inside a longer value stay.
        std::string value = command_output("dpkg-deb -f '" + std::string(PACKAGE_FILE) + "' " + name);
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    };
    EXPECT_EQ(field("Package"), "orvanta");
    EXPECT_EQ(field("Version"), kVersion);
    EXPECT_EQ(field("Architecture"), "amd64");
    EXPECT_EQ(field("Section"), "science");
    EXPECT_NE(field("Maintainer").find('@'), std::string::npos) << field("Maintainer");
    // The first line is the synopsis and continuation lines start with a space, so the newline and
    // space at the end of the prefix also require a long description.
    const std::string description = field("Description");
    EXPECT_TRUE(description.starts_with("isotopic analysis and geographic tracing of samples\n "))
        << description;
    // Computed from the programs by dpkg-shlibdeps, with versions.
    const std::string depends = field("Depends");
    // The bracket right after the name demands a minimum version and rules out a longer package
    // name that merely begins the same way.
    for (const char* library :
         {"libc6 (>=", "libstdc++6 (>=", "libgtk-3-0 (>=", "libwebkit2gtk-4.1-0 (>=", "libcurl4 (>="}) {
        EXPECT_NE(depends.find(library), std::string::npos) << library << " missing from " << depends;
    }
}

TEST_F(Package, DesktopEntryValidatesAndMatchesTheWindows) {
    int status = 0;
    const std::string report =
        command_output("desktop-file-validate '" + desktop_file().string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
    // The one hint left: two main categories, which this application asks for on purpose.
    const std::string two_main_categories =
        desktop_file().string() +
        ": hint: value \"Science;Education;\" for key \"Categories\" in group \"Desktop Entry\" contains "
        "more "
        "than one main category; application might appear more than once in the application menu\n";
    // Hints leave the exit status at 0, so the report is checked as well. It must be empty or
    // exactly this one hint; a second hint makes the comparison fail.
    EXPECT_TRUE(report.empty() || report == two_main_categories) << report;

    const std::map<std::string, std::string> expected = {
        {"Type", "Application"},
        {"Name", "Orvanta"},
        {"Comment", "Isotopic analysis and geographic tracing of samples"},
        {"Comment[fr]", "Analyse isotopique et traçage géographique d'échantillons"},
        {"Exec", "orvanta"},
        {"Icon", kId},
        {"Categories", "Science;Education;"},
        {"StartupNotify", "true"},
        {"StartupWMClass", kId},  // the class the shell gives its windows
        {"Terminal", "false"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(desktop_entry_value(desktop_file(), key), value) << key;
}

TEST_F(Package, MetainfoValidatesAndDescribesTheRelease) {
    const fs::path metainfo = root() / "usr/share/metainfo" / (kId + ".metainfo.xml");
    int status = 0;
    // With --no-net the result does not depend on whether the addresses in the file can be
    // reached.
    const std::string report =
        command_output("appstreamcli validate --no-net '" + metainfo.string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
    const std::string text = read_text(metainfo);
    // The quote after the version keeps 1.2 from matching 1.2.1, and the tag is left open for
    // further attributes. The plain literals are wrapped in std::string because the list needs a
    // single element type.
    for (const std::string& part :
         {"<id>" + kId + "</id>", "<launchable type=\"desktop-id\">" + kId + ".desktop</launchable>",
          "<release version=\"" + kVersion + "\"", std::string("<screenshot type=\"default\">"),
          std::string("<summary xml:lang=\"fr\">"), std::string("<p xml:lang=\"fr\">")}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
}

TEST_F(Package, IconsHaveTheSizeOfTheirThemeFolder) {
    // The @2 folder is for doubled scale: a 128 icon there has 128 * 2 = 256 pixels a side.
    const std::map<std::string, unsigned> sizes = {
        {"32x32", 32}, {"128x128", 128}, {"128x128@2", 256}, {"256x256", 256}, {"512x512", 512}};
    for (const auto& [folder, pixels] : sizes) {
        const std::string png =
            read_text(root() / "usr/share/icons/hicolor" / folder / "apps" / (kId + ".png"));
        // 8 signature bytes, 4 of chunk length, 4 of chunk type, then width and height of 4 each
        // make 24, so be32(20) reads no further than byte 23.
        ASSERT_GE(png.size(), 24u) << folder;
        ASSERT_EQ(png.substr(1, 3), "PNG") << folder;
        // PNG stores numbers with the highest byte first: 00 00 01 00 gives 256. The cast to
        // unsigned char stops bytes from 0x80 up being sign-extended where char is signed.
        const auto be32 = [&](std::size_t at) {
            return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
                   (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
                   (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
                   unsigned(static_cast<unsigned char>(png[at + 3]));
        };
        EXPECT_EQ(be32(16), pixels) << folder;  // IHDR width
        EXPECT_EQ(be32(20), pixels) << folder;  // IHDR height
    }
}

TEST_F(Package, ManualPageFormatsCleanlyAndCoversFilesEnvironmentAndExitStatus) {
    const fs::path page = root() / "usr/share/man/man1/orvanta.1.gz";
    int status = 0;
    // The order of redirections counts: stderr goes to the captured output first, then the
    // formatted page is discarded. Reversed, both would vanish and the warnings would always look
    // empty.
    const std::string warnings =
        command_output("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z '" + page.string() +
                           "' 2>&1 >/dev/null",
                       &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
    const std::string text =
        command_output("LC_ALL=C.UTF-8 MANWIDTH=80 man -l '" + page.string() + "' 2>/dev/null");
    for (const char* part : {"NAME", "FILES", "ENVIRONMENT", "EXIT STATUS", "config.json", "LOCALAPPDATA",
                             "APPDATA", "XDG_CONFIG_HOME", "HOME", "/usr/lib/orvanta/binaries/backend/"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
}

// Tags lintian reports as errors or warnings; informational ones ("I:") are allowed.
TEST_F(Package, LintianFindsNoErrorAndNoWarning) {
    // --no-cfg ignores any lintian configuration on the machine, so local settings cannot change
    // which tags are reported.
    const std::string report =
        command_output("lintian --no-cfg '" + std::string(PACKAGE_FILE) + "' 2>/dev/null");
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
    }
}

}  // namespace
