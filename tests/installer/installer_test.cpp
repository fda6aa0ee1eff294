// SPDX-License-Identifier: MIT
// The tests' setup program under Wine, silently: a per-user install (files, Start menu shortcut,
// Apps & features entry, the installed program finding its server), an upgrade that keeps the
// user's settings, install and uninstall refused while Orvanta runs, /ALLUSERS and /D=, and the
// uninstaller with and without /PURGE.
#include <gtest/gtest.h>

#include <algorithm>

#include "installed.hpp"
#include "manifest/manifest.hpp"

// After windows.h.
#include <shlobj.h>

namespace orvanta::installer_test {
namespace {

using namespace std::chrono_literals;
using wintest::StartedProcess;

const std::string kConfig = "{\"language\": \"en\"}\n";

fs::path built_program() { return platform::path_from_utf8("Z:" ORVANTA_PROGRAM); }

std::wstring identifier() { return platform::win32::widen(manifest::manifest().identity.identifier); }

// A silent per-user install with the runtime present (so nothing is downloaded); asserts success.
void install(const fs::path& temp, const std::wstring& extra = L"") {
    record_runtime(L"120.0.2210.91");
    ASSERT_EQ(run_setup(L"/S" + extra, temp), std::optional<DWORD>(0));
}

void write_settings() {
    ASSERT_TRUE(platform::create_directories(settings_folder() / L"WebView2"));
    wintest::write_bytes(settings_folder() / L"config.json", kConfig);
    wintest::write_bytes(settings_folder() / L"WebView2" / L"Local State", "{}");
}

TEST_F(InstallerTest, ASilentPerUserInstallPutsTheProgramItsShortcutAndItsEntryInPlace) {
    install(temp_.path());
    const fs::path folder = default_install_folder();

    std::vector<fs::path> files = files_below(folder);
    std::sort(files.begin(), files.end());
    const std::vector<fs::path> expected = {L"binaries",
                                            fs::path(L"binaries") / L"backend",
                                            fs::path(L"binaries") / L"backend" / kServerName,
                                            L"orvanta.exe",
                                            L"orvanta.ico",
                                            L"uninstall.exe"};
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(contents(folder / L"orvanta.exe") == contents(built_program())) << "not the built program";

    const std::optional<Shortcut> shortcut = read_shortcut(start_menu_shortcut());
    ASSERT_TRUE(shortcut) << "no Start menu shortcut";
    EXPECT_TRUE(fs::equivalent(shortcut->target, folder / L"orvanta.exe")) << shortcut->target;
    EXPECT_FALSE(platform::path_exists(desktop_shortcut())) << "a desktop shortcut nobody asked for";

    const std::wstring quoted_uninstaller = L"\"" + (folder / L"uninstall.exe").native() + L"\"";
    struct TextValue {
        const wchar_t* name;
        std::wstring value;
    };
    for (const TextValue& value :
         {TextValue{L"DisplayName", L"Orvanta"}, TextValue{L"DisplayVersion", L"1.0.0"},
          TextValue{L"Publisher", L"Orvanta"}, TextValue{L"DisplayIcon", (folder / L"orvanta.ico").native()},
          TextValue{L"InstallLocation", folder.native()}, TextValue{L"UninstallString", quoted_uninstaller},
          TextValue{L"QuietUninstallString", quoted_uninstaller + L" /S"}}) {
        EXPECT_EQ(registry_text(HKEY_CURRENT_USER, kUninstallKey, value.name), std::optional(value.value))
            << platform::win32::narrow(value.name);
    }
    EXPECT_EQ(registry_number(HKEY_CURRENT_USER, kUninstallKey, L"NoModify"), std::optional<DWORD>(1));
    EXPECT_EQ(registry_number(HKEY_CURRENT_USER, kUninstallKey, L"NoRepair"), std::optional<DWORD>(1));
    const std::optional<DWORD> size_kb = registry_number(HKEY_CURRENT_USER, kUninstallKey, L"EstimatedSize");
    ASSERT_TRUE(size_kb);
    EXPECT_GE(*size_kb * 1024ull, fs::file_size(folder / L"orvanta.exe"));
    EXPECT_FALSE(registry_key_exists(HKEY_LOCAL_MACHINE, kUninstallKey))
        << "a per-user install wrote the machine's";

    // The installed program finds its server (the probe, which reports when started): the splash's
    // "not found" lines never come.
    TempFolder output(L"-run");
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    platform::win32::UniqueHandle err(::CreateFileW((output.path() / L"stderr.txt").c_str(), GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = err.get();
    startup.hStdError = err.get();
    {
        StartedProcess program;
        const fs::path exe = folder / L"orvanta.exe";
        ASSERT_TRUE(program.start(exe, L"\"" + exe.native() + L"\"", folder, startup, true));
        const fs::path report = folder / L"binaries" / L"backend" / L"probe-report.txt";
        EXPECT_TRUE(wintest::wait_until([&] { return platform::path_exists(report); }, 90s))
            << "the installed program did not start its server";
        for (const std::string& line : wintest::lines_of(output.path() / L"stderr.txt")) {
            EXPECT_EQ(line.find("introuvable"), std::string::npos) << line;
        }
    }
    platform::kill_by_image_name(platform::win32::narrow(kServerName));
}

// The taskbar groups the program's windows under the shortcut by this identifier.
TEST_F(InstallerTest, TheStartMenuShortcutCarriesTheApplicationIdentifier) {
    install(temp_.path());
    const std::optional<Shortcut> shortcut = read_shortcut(start_menu_shortcut());
    ASSERT_TRUE(shortcut) << "no Start menu shortcut";
    if (!shortcut->app_user_model_id && under_wine()) {
        // Wine 8's shell link property store accepts the value and drops it (SetValue is a stub).
        GTEST_SKIP() << "Wine's shell links keep no AppUserModelID: checked on a real Windows machine only";
    }
    EXPECT_EQ(shortcut->app_user_model_id, std::optional<std::wstring>(identifier()));
}

TEST_F(InstallerTest, AnUpgradeReplacesTheProgramAndKeepsTheSettings) {
    install(temp_.path());
    write_settings();
    const fs::path program = default_install_folder() / L"orvanta.exe";
    wintest::write_bytes(program, "an earlier version");

    install(temp_.path(), L" /DESKTOPSHORTCUT");
    EXPECT_TRUE(contents(program) == contents(built_program())) << "the earlier program was kept";
    EXPECT_EQ(contents(settings_folder() / L"config.json"), kConfig);
    EXPECT_TRUE(platform::path_exists(settings_folder() / L"WebView2" / L"Local State"));
    const std::optional<Shortcut> desktop = read_shortcut(desktop_shortcut());
    ASSERT_TRUE(desktop) << "no desktop shortcut with /DESKTOPSHORTCUT";
    EXPECT_TRUE(fs::equivalent(desktop->target, program));
}

// A running Orvanta, as far as the setup program can tell: a stand-in holding the program's own
// instance lock, ended with the object.
class RunningOrvanta {
public:
    RunningOrvanta() {
        const fs::path standin = wintest::resource(L"installer_instance_standin.exe");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        const Result<void> started = holder_.start(
            standin, L"\"" + standin.native() + L"\" \"" + ready_.native() + L"\"", folder_.path(), startup);
        EXPECT_TRUE(started) << (started ? "" : started.error());
        EXPECT_TRUE(wintest::wait_until([&] { return platform::path_exists(ready_); }, 60s))
            << "the stand-in holds no lock";
    }
    bool running() const { return holder_.running(); }

private:
    TempFolder folder_{L"-instance"};
    fs::path ready_ = folder_.path() / L"ready";
    StartedProcess holder_;  // after its folder: ended before the folder goes
};

// While Orvanta runs, a silent install waits its bounded time, then fails with status 4 and
// installs nothing.
TEST_F(InstallerTest, ASilentInstallWhileOrvantaRunsWaitsThenFails) {
    RunningOrvanta running;
    record_runtime(L"120.0.2210.91");
    EXPECT_EQ(run_setup(L"/S", temp_.path()), std::optional<DWORD>(4));
    EXPECT_FALSE(platform::path_exists(default_install_folder()));
    EXPECT_FALSE(registry_key_exists(HKEY_CURRENT_USER, kUninstallKey));
    EXPECT_TRUE(running.running());
}

// The same for the uninstaller: status 4, everything still in place.
TEST_F(InstallerTest, ASilentUninstallWhileOrvantaRunsWaitsThenFails) {
    install(temp_.path());
    RunningOrvanta running;
    EXPECT_EQ(run_uninstaller(default_install_folder(), L""), std::optional<DWORD>(4));
    EXPECT_TRUE(platform::path_exists(default_install_folder() / L"orvanta.exe"));
    EXPECT_TRUE(platform::path_exists(default_install_folder() / L"uninstall.exe"));
    EXPECT_TRUE(platform::path_exists(start_menu_shortcut()));
    EXPECT_TRUE(registry_key_exists(HKEY_CURRENT_USER, kUninstallKey));
}

struct PlaceCase {
    const char* name;
    bool all_users;  // /ALLUSERS, else /D= a folder of the test with a non-ASCII name
};

class InstallPlace : public InstallerTest, public ::testing::WithParamInterface<PlaceCase> {};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

// Where the install goes, which hive holds its entry and which Start menu its shortcut, and the
// uninstaller taking all of it away again. (Under Wine the user is an administrator, so /ALLUSERS
// runs without the elevation a real Windows asks for.)
TEST_P(InstallPlace, TheProgramItsEntryAndItsShortcutGoWhereAskedAndLeaveAgain) {
    const bool all_users = GetParam().all_users;
    const fs::path folder = all_users ? known_folder(FOLDERID_ProgramFilesX64) / L"Orvanta"
                                      : temp_.path() / L"Orvanta \u00E9t\u00E9";
    const HKEY hive = all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const HKEY other_hive = all_users ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const fs::path shortcut =
        all_users ? known_folder(FOLDERID_CommonPrograms) / L"Orvanta.lnk" : start_menu_shortcut();
    record_runtime(L"120.0.2210.91");
    ASSERT_EQ(run_setup(all_users ? L"/S /ALLUSERS" : L"/S /D=" + folder.native(), temp_.path()),
              std::optional<DWORD>(0));

    EXPECT_TRUE(platform::path_exists(folder / L"orvanta.exe"));
    EXPECT_TRUE(platform::path_exists(folder / L"binaries" / L"backend" / kServerName));
    EXPECT_FALSE(platform::path_exists(default_install_folder()) && !all_users);
    EXPECT_EQ(registry_text(hive, kUninstallKey, L"InstallLocation"), std::optional(folder.native()));
    EXPECT_FALSE(registry_key_exists(other_hive, kUninstallKey));
    const std::optional<Shortcut> link = read_shortcut(shortcut);
    ASSERT_TRUE(link) << "no shortcut at " << shortcut;
    EXPECT_TRUE(fs::equivalent(link->target, folder / L"orvanta.exe"));

    EXPECT_EQ(run_uninstaller(folder, L""), std::optional<DWORD>(0));
    EXPECT_FALSE(platform::path_exists(folder));
    EXPECT_FALSE(platform::path_exists(shortcut));
    EXPECT_FALSE(registry_key_exists(hive, kUninstallKey));
}

INSTANTIATE_TEST_SUITE_P(Installer, InstallPlace,
                         ::testing::Values(PlaceCase{"AllUsers", true}, PlaceCase{"ChosenFolder", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UninstallCase {
    const char* name;
    const wchar_t* arguments;
    bool settings_kept;
};

class SilentUninstall : public InstallerTest, public ::testing::WithParamInterface<UninstallCase> {};

void PrintTo(const UninstallCase& c, std::ostream* out) { *out << c.name; }

// Nothing of ours is left (files, folder, shortcuts, entry); the settings stay unless /PURGE.
TEST_P(SilentUninstall, LeavesNothingOfOursAndKeepsTheSettingsUnlessPurged) {
    install(temp_.path(), L" /DESKTOPSHORTCUT");
    write_settings();
    ASSERT_TRUE(platform::path_exists(desktop_shortcut()));

    EXPECT_EQ(run_uninstaller(default_install_folder(), GetParam().arguments), std::optional<DWORD>(0));
    EXPECT_FALSE(platform::path_exists(default_install_folder()))
        << "left: " << files_below(default_install_folder()).size();
    EXPECT_FALSE(platform::path_exists(start_menu_shortcut()));
    EXPECT_FALSE(platform::path_exists(desktop_shortcut()));
    EXPECT_FALSE(registry_key_exists(HKEY_CURRENT_USER, kUninstallKey));
    EXPECT_EQ(platform::path_exists(settings_folder() / L"config.json"), GetParam().settings_kept);
    EXPECT_EQ(platform::path_exists(settings_folder()), GetParam().settings_kept);
}

INSTANTIATE_TEST_SUITE_P(Installer, SilentUninstall,
                         ::testing::Values(UninstallCase{"KeepingSettings", L"", true},
                                           UninstallCase{"Purging", L"/PURGE", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta::installer_test
