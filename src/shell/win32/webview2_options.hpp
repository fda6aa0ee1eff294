// SPDX-License-Identifier: MIT
// The options the WebView2 environment is created with: the runtime version the SDK was made for,
// and the shell's own schemes registered with the engine, without which it does not navigate to
// them at all. The SDK's own options object is built on WRL, which mingw-w64 lacks; this one is a
// plain COM object with the same answers.
#pragma once

#include <WebView2.h>

#include <string>
#include <vector>

namespace orvanta::shell::win32::webview2 {

// One scheme the engine is to treat as a web origin of its own.
struct SchemeRegistration {
    std::wstring name;
    bool treat_as_secure = true;          // secure context: the same features as https
    bool has_authority_component = true;  // scheme://host/path, so each host is an origin
    std::vector<std::wstring> allowed_origins;  // origins that may request it from another origin
};

// The schemes of the shell: the application's compiled-in pages (kAppScheme) and local files
// (kAssetScheme). Neither lets another origin's requests with an Origin (fetch, XHR) through: as
// on Linux, a page can show a local file (img, video, iframe), not read its bytes.
std::vector<SchemeRegistration> shell_schemes();

// A new options object (one reference, the caller's) with `schemes` registered and the SDK's
// target runtime version.
ICoreWebView2EnvironmentOptions* make_environment_options(const std::vector<SchemeRegistration>& schemes);

}  // namespace orvanta::shell::win32::webview2
