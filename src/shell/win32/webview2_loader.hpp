// SPDX-License-Identifier: MIT
// The one entry point of the WebView2 runtime that the program calls itself:
// CreateCoreWebView2EnvironmentWithOptions, from WebView2Loader.dll. The loader is shipped beside
// orvanta.exe and taken from there only: a bare name would let a DLL of that name in the current
// folder or on PATH run inside the program. Tests put a stand-in engine in its place.
#pragma once

#include <WebView2.h>

#include <filesystem>

#include "common/result.hpp"

namespace orvanta::shell::win32::webview2 {

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_executable_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);

// The loader's file name, looked for in the program's own folder only.
inline constexpr const wchar_t* kLoaderFileName = L"WebView2Loader.dll";

// Where the loader is taken from: the folder of the running executable.
Result<std::filesystem::path> loader_path();

// The entry point: the stand-in's when one is set, else the loader's, loaded from loader_path()
// on the first call and kept for the life of the process. The error names the file and the
// system's reason.
Result<CreateEnvironmentFunction> environment_entry_point();

// Tests: from now on environment_entry_point() answers `stand_in` (nullptr: the loader again).
void set_environment_entry_point(CreateEnvironmentFunction stand_in);

}  // namespace orvanta::shell::win32::webview2
