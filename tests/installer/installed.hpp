// SPDX-License-Identifier: MIT
// What the installer tests share: running the tests' setup program (and an uninstaller) silently,
// where a per-user install puts things, reading back registry values and shortcuts, and putting
// the Wine prefix back as it was (no install, no entry, no shortcut, no runtime record).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

namespace orvanta::installer_test {

namespace fs = std::filesystem;
using wintest::TempFolder;

inline const std::wstring kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanta";
inline const std::wstring kRuntimeKey =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline const std::wstring kServerName = L"orvanta_backend-x86_64-pc-windows-msvc.exe";

fs::path known_folder(const GUID& id);
fs::path default_install_folder();  // %LOCALAPPDATA%\Programs\Orvanta
fs::path start_menu_shortcut();     // the user's Programs folder\Orvanta.lnk
fs::path desktop_shortcut();
fs::path settings_folder();  // %LOCALAPPDATA%\Orvanta (config.json, web view data)
fs::path test_setup();       // the tests' setup program
fs::path setup_helper();

// Runs `program` with `arguments` and waits for it; its exit status (nullopt: still running after
// four minutes, and ended).
std::optional<DWORD> run(const fs::path& program, const std::wstring& arguments);
// The tests' setup program with `arguments` ("/S ..."), its temporary files under `temp`.
std::optional<DWORD> run_setup(const std::wstring& arguments, const fs::path& temp);
// The installed uninstaller, copied out of the folder and run on it as NSIS itself does (so the
// run is waited for): "/S _?=<folder>" after `arguments`.
std::optional<DWORD> run_uninstaller(const fs::path& install_folder, const std::wstring& arguments);

std::optional<std::wstring> registry_text(HKEY root, const std::wstring& key, const std::wstring& name);
std::optional<DWORD> registry_number(HKEY root, const std::wstring& key, const std::wstring& name);
bool registry_key_exists(HKEY root, const std::wstring& key);
void record_runtime(const std::wstring& version);  // as the runtime's installer does, per user

struct Shortcut {
    std::wstring target;
    std::optional<std::wstring> app_user_model_id;  // nullopt: the link carries none
};
std::optional<Shortcut> read_shortcut(const fs::path& link);

// The file's bytes, or a text naming the failure (which no file of the tests holds).
std::string contents(const fs::path& file);

// Every file below `folder`, relative to it.
std::vector<fs::path> files_below(const fs::path& folder);

// Removes whatever an install or a test left: the default and the all-users folders, shortcuts,
// both entries, the runtime record, the settings folder.
void clean_prefix();

// Under Wine (ntdll exports wine_get_version), where some of Windows' behaviour is missing.
bool under_wine();

// Each test starts from a clean prefix and leaves one.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override { clean_prefix(); }
    void TearDown() override { clean_prefix(); }
    TempFolder temp_{L"-setup"};
};

}  // namespace orvanta::installer_test
