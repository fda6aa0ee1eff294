// SPDX-License-Identifier: MIT
#include "installed.hpp"

#include <gtest/gtest.h>

// After windows.h.
#include <objbase.h>
#include <propsys.h>
#include <shlobj.h>

namespace orvanta::installer_test {
namespace {

// PKEY_AppUserModel_ID.
constexpr PROPERTYKEY kAppUserModelId = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// Owns one COM reference and releases it at scope exit, so the early returns in read_shortcut need
// no cleanup of their own. A copy would release the same reference twice, so keep each instance
// where it is declared.
template <class Interface>
struct Com {
    Interface* pointer = nullptr;
    ~Com() {
        if (pointer != nullptr) pointer->Release();
    }
};

// A path that does not exist counts as success for remove_all, and the error_code overload reports
// other failures without throwing, so cleanup carries on to the next item.
void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

fs::path known_folder(const GUID& id) {
    wchar_t* path = nullptr;
    if (FAILED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) return {};
    // Copies the text before the shell's buffer is freed.
    fs::path result(path);
    ::CoTaskMemFree(path);
    return result;
}

fs::path default_install_folder() { return known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Orvanta"; }
fs::path start_menu_shortcut() { return known_folder(FOLDERID_Programs) / L"Orvanta.lnk"; }
fs::path desktop_shortcut() { return known_folder(FOLDERID_Desktop) / L"Orvanta.lnk"; }
// A sibling of Programs, not a parent of the default install folder, so removing either one leaves
// the other.
fs::path settings_folder() { return known_folder(FOLDERID_LocalAppData) / L"Orvanta"; }
// Z: is the drive Wine maps to the Unix root. The literals join at compile time, so a macro
// holding "/b/setup.exe" gives "Z:/b/setup.exe".
fs::path test_setup() { return platform::path_from_utf8("Z:" ORVANTA_TEST_SETUP); }
fs::path setup_helper() { return platform::path_from_utf8("Z:" ORVANTA_SETUP_HELPER); }

// The program's quoted path leads the command line because a Windows process expects its own name
// first. A failed start also gives nullopt, but adds a test failure, which tells it apart from a
// timeout.
std::optional<DWORD> run(const fs::path& program, const std::wstring& arguments) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    wintest::StartedProcess process;
    const Result<void> started =
        process.start(program, L"\"" + program.native() + L"\" " + arguments, program.parent_path(), startup);
    if (!started) {
        ADD_FAILURE() << started.error();
        return std::nullopt;
    }
    return process.wait_for_exit(240'000);
}

std::optional<DWORD> run_setup(const std::wstring& arguments, const fs::path& temp) {
    // The child inherits both variables, and they stay set until run has returned. Windows looks
    // at TMP before TEMP, so setting TEMP alone could be overridden.
    wintest::ScopedVariable tmp(L"TMP", temp.native());
    wintest::ScopedVariable temp_variable(L"TEMP", temp.native());
    return run(test_setup(), arguments);
}

// Windows will not delete a running executable, so the copy lets the uninstaller remove the
// original along with its folder.
std::optional<DWORD> run_uninstaller(const fs::path& install_folder, const std::wstring& arguments) {
    TempFolder copy(L"-uninstall");
    const fs::path uninstaller = copy.path() / L"uninstall.exe";
    std::error_code error;
    fs::copy_file(install_folder / L"uninstall.exe", uninstaller, error);
    if (error) {
        ADD_FAILURE() << "no uninstaller in " << install_folder;
        return std::nullopt;
    }
    // NSIS takes everything after _?= as the folder, so it must come last and stay unquoted, even
    // when the path holds spaces.
    return run(uninstaller, arguments + L" /S _?=" + install_folder.native());
}

std::optional<std::wstring> registry_text(HKEY root, const std::wstring& key, const std::wstring& name) {
    wchar_t value[1024] = {};
    // Counted in bytes: 1024 wide characters make 2048. A longer value fails the call and reads as
    // nullopt, like a missing one.
    DWORD size = sizeof value;
    if (::RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(value);
}

// A stored 0 comes back as 0, distinct from the nullopt of a missing value or one of another type.
std::optional<DWORD> registry_number(HKEY root, const std::wstring& key, const std::wstring& name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (::RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

bool registry_key_exists(HKEY root, const std::wstring& key) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    ::RegCloseKey(opened);
    return true;
}

// The size is in bytes and includes the terminator: "120.0.2210.91" has 13 characters, so 14 * 2 =
// 28. A failed assertion leaves only this function, and the caller goes on.
void record_runtime(const std::wstring& version) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kRuntimeKey.c_str(), L"pv", REG_SZ, version.c_str(),
                                static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

std::optional<Shortcut> read_shortcut(const fs::path& link) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Com<IShellLinkW> shell_link;
    Com<IPersistFile> file;
    // Each step uses the pointer the previous one filled, so the order matters and the first
    // failure stops the chain. A missing link file fails at Load.
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&shell_link.pointer))) ||
        FAILED(
            shell_link.pointer->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.pointer))) ||
        FAILED(file.pointer->Load(link.c_str(), STGM_READ))) {
        return std::nullopt;
    }
    Shortcut shortcut;
    wchar_t target[MAX_PATH] = {};
    if (FAILED(shell_link.pointer->GetPath(target, MAX_PATH, nullptr, 0))) return std::nullopt;
    shortcut.target = target;
    Com<IPropertyStore> store;
    // Zeroed, which is VT_EMPTY, so clearing it is valid even if GetValue is never reached.
    PROPVARIANT value{};
    // GetValue also succeeds for a property the link lacks, leaving VT_EMPTY, hence the type check
    // before the string is read.
    if (SUCCEEDED(shell_link.pointer->QueryInterface(IID_IPropertyStore,
                                                     reinterpret_cast<void**>(&store.pointer))) &&
        SUCCEEDED(store.pointer->GetValue(kAppUserModelId, &value)) && value.vt == VT_LPWSTR) {
        shortcut.app_user_model_id = value.pwszVal;
    }
    ::PropVariantClear(&value);
    return shortcut;
}

std::string contents(const fs::path& file) {
    Result<std::string> bytes = platform::read_file(file);
    return bytes ? std::move(bytes.value()) : "<unreadable: " + bytes.error() + ">";
}

// Folders are listed as well as files, in no fixed order, so sort before comparing. A missing
// folder gives an empty list, and an error midway ends the walk with what was found so far.
std::vector<fs::path> files_below(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        files.push_back(fs::relative(it->path(), folder));
    }
    return files;
}

void clean_prefix() {
    remove_quietly(default_install_folder());
    remove_quietly(start_menu_shortcut());
    remove_quietly(desktop_shortcut());
    remove_quietly(settings_folder());
    remove_quietly(known_folder(FOLDERID_ProgramFilesX64) / L"Orvanta");
    remove_quietly(known_folder(FOLDERID_CommonPrograms) / L"Orvanta.lnk");
    remove_quietly(known_folder(FOLDERID_PublicDesktop) / L"Orvanta.lnk");
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey.c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kRuntimeKey.c_str());
}

bool under_wine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace orvanta::installer_test
