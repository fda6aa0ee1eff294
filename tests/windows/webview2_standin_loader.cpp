// SPDX-License-Identifier: MIT
// The stand-in engine as a WebView2Loader.dll, for the tests that start the real program with it
// beside orvanta.exe. Its journal goes to the file named by ORVANTA_STANDIN_JOURNAL.
#include <cstdlib>

#include "platform/platform.hpp"
#include "webview2_standin_engine.hpp"

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
    const auto journal = orvanta::platform::environment_variable("ORVANTA_STANDIN_JOURNAL");
    if (!journal || journal->empty()) return E_INVALIDARG;
    orvanta::wintest::standin::serve_a_program(orvanta::platform::path_from_utf8(*journal));
    return orvanta::wintest::standin::create_environment(browser_folder, user_data_folder, options, completed);
}
