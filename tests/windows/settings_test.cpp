// SPDX-License-Identifier: MIT
// Where the settings file lives on Windows, and that it is saved and read under a non-ASCII
// user folder.
#include <gtest/gtest.h>

#include "settings/config.hpp"
#include "support.hpp"

namespace orvanta::wintest {
namespace {

using platform::win32::narrow;

TEST(WindowsSettings, ConfigPathFollowsLocalAppDataThenAppData) {
    struct Case {
        const char* name;
        std::optional<std::wstring> local_app_data;
        std::optional<std::wstring> app_data;
        fs::path expected_base;
    };
    const std::wstring local = L"C:\\Users\\Ren\u00E9e\\AppData\\Local";
    const std::wstring roaming = L"C:\\Users\\Ren\u00E9e\\AppData\\Roaming";
    // An absent value (nullopt) and an empty one are different cases: with LOCALAPPDATA empty,
    // APPDATA is not consulted and the expected path is the relative Orvanta\config.json, whereas
    // with neither set it is .\Orvanta\config.json. A lone surrogate such as \xD800 makes a value
    // invalid UTF-16, and the lookup then moves on to the next choice.
    const Case cases[] = {
        {"both set", local, roaming, local},
        {"only LOCALAPPDATA", local, std::nullopt, local},
        {"only APPDATA", std::nullopt, roaming, roaming},
        {"neither: the working folder", std::nullopt, std::nullopt, fs::path(L".")},
        {"LOCALAPPDATA empty counts as set: relative", std::wstring(), roaming, fs::path()},
        {"LOCALAPPDATA not valid Unicode", std::wstring(L"C:\\bad\xD800"), roaming, roaming},
        {"neither valid Unicode", std::wstring(L"C:\\bad\xD800"), std::wstring(L"C:\\bad\xDC00"), fs::path(L".")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are put in place for every case, so the values of the account running the
        // test cannot decide the result.
        ScopedVariable local_app_data(L"LOCALAPPDATA", c.local_app_data);
        ScopedVariable app_data(L"APPDATA", c.app_data);
        const fs::path expected = c.expected_base / L"Orvanta" / L"config.json";
        // The comparison is on the exact text, separators and leading dot included.
        EXPECT_EQ(narrow(settings::config_path().native()), narrow(expected.native()));
    }
}

TEST(WindowsSettings, SavedLanguageIsReadBackUnderANonAsciiFolder) {
    TempFolder folder(L"-Ren\u00E9e \u65E5\u672C");
    ScopedVariable local_app_data(L"LOCALAPPDATA", folder.path().native());
    const fs::path file = folder.path() / L"Orvanta" / L"config.json";
    // Nothing has been saved in the new folder yet, so this is the default. Saving "en" below
    // therefore shows a real read: falling back to the default would give "fr".
    EXPECT_EQ(settings::load_config().language, "fr");

    // Only the parent folder exists here; the save has to create Orvanta itself.
    Result<void> saved = settings::save_config(settings::AppConfig{"en"});
    ASSERT_TRUE(saved.ok()) << saved.error();
    Result<std::string> content = platform::read_file(file);
    ASSERT_TRUE(content.ok()) << content.error();
    // Byte for byte: two spaces of indentation and no newline at the end.
    EXPECT_EQ(content.value(), "{\n  \"language\": \"en\"\n}");
    EXPECT_EQ(settings::load_config().language, "en");
}

TEST(WindowsSettings, SaveReportsAFolderThatCannotBeCreated) {
    TempFolder folder;
    // A plain file already holding the name makes creating the directory fail whatever rights the
    // user has.
    write_bytes(folder.path() / L"Orvanta", "a file where the folder should be");
    ScopedVariable local_app_data(L"LOCALAPPDATA", folder.path().native());
    Result<void> saved = settings::save_config(settings::AppConfig{"en"});
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().starts_with("Failed to create config directory: ")) << saved.error();
    EXPECT_TRUE(has_os_error_form(saved.error())) << saved.error();
}

}  // namespace
}  // namespace orvanta::wintest
