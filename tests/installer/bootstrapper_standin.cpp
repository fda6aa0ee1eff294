// SPDX-License-Identifier: MIT
// Test resource: stands for Microsoft's WebView2 bootstrapper. Appends its arguments as one line to
// the file named by ORVANTA_TEST_BOOTSTRAPPER_JOURNAL (so a test sees whether and how it ran),
// then records a runtime version where the real runtime's installer records it for the user.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    wchar_t journal[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"ORVANTA_TEST_BOOTSTRAPPER_JOURNAL", journal, MAX_PATH) == 0) return 1;
    std::string line;
    for (int i = 1; i < argc; ++i) {
        char narrow[512] = {};
        ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, narrow, sizeof narrow, nullptr, nullptr);
        line += (i > 1 ? " " : "") + std::string(narrow);
    }
    line += "\n";
    HANDLE file = ::CreateFileW(journal, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(file);
    const wchar_t version[] = L"120.0.2210.91";
    return ::RegSetKeyValueW(
               HKEY_CURRENT_USER,
               L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L"pv",
               REG_SZ, version, sizeof version) == ERROR_SUCCESS
               ? 0
               : 1;
}
