/* SPDX-License-Identifier: MIT
 * A WebView2Loader.dll that is not Microsoft's: it leaves the file "decoy-loaded" in its own
 * folder as soon as it is loaded, and its entry point refuses with E_ACCESSDENIED. Placed where
 * the program must not look (the current folder, a folder on PATH) it shows whether it was
 * loaded; placed beside the program it stands for an engine that fails with an error of its own. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH + 32];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    while (length > 0 && path[length - 1] != L'\\') --length;
    lstrcpyW(path + length, L"decoy-loaded");
    HANDLE mark = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    return TRUE;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder, void* options,
                                             void* completed) {
    (void)browser_folder;
    (void)user_data_folder;
    (void)options;
    (void)completed;
    return E_ACCESSDENIED;
}
