// SPDX-License-Identifier: MIT
// Local files as page resources in a WebView2 web view: the asset scheme's addresses
// (orvanta-asset://localhost/<key>/<path>) answered through WebResourceRequested. Loading a local
// file is a use of the bridge like any other: the page the view shows must pass the access rule,
// judged from its committed address when the request comes, and the address must carry this run's
// asset key, which only such pages were given.
#pragma once

#include <WebView2.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/bridge/bridge.hpp"

namespace orvanta::shell::win32::webview2 {

struct AssetHost {
    std::function<std::optional<bridge::PageLocation>()> page_location;
    RemoteAccessRule rule;
    std::string asset_key;
};

HRESULT serve_local_files(ICoreWebView2& view, ICoreWebView2Environment& environment, AssetHost host);

}  // namespace orvanta::shell::win32::webview2
