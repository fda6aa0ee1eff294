// SPDX-License-Identifier: MIT
// The product's web view: Microsoft Edge WebView2. One environment per process on the installed
// runtime (no browser folder is given, so the engine is the machine's Evergreen runtime), its user
// data in %LOCALAPPDATA%\<application>; a controller per window.
//
// Here: the loader from the program's folder, the environment and the controller, and every
// failure of theirs returned as the window's error (the shell then ends with its fatal line, no
// window left) and recorded for the message box the program shows the user. When the browser
// process ends, every window's view asks for new objects (attach_engine): the first makes a new
// environment, the others share it.
// Each view gets its bounds, focus, the parent's moves, a clear background where the window paints
// its own under it, and the engine's settings as on Linux (no developer tools, no keys of the
// browser's own, no status bar, no default context menu).
// The environment knows the shell's schemes (webview2_options.hpp); the compiled-in pages are
// answered from memory (webview2_pages.hpp); the page's policy (navigations, new windows,
// downloads, permissions, script dialogs) is webview2_page_policy.hpp's; the view itself, its
// page's scripts, documents, bridge messages and process ends are webview2_view.hpp's.
// Local files are answered under the asset scheme (webview2_assets.hpp); the menu bar's keys typed
// in the page open it (webview2_menu_keys.hpp).
#include <wrl/client.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "platform/platform.hpp"
#include "shell/win32/engine_start.hpp"
#include "shell/win32/web_view.hpp"
#include "shell/win32/webview2_assets.hpp"
#include "shell/win32/webview2_completion.hpp"
#include "shell/win32/webview2_loader.hpp"
#include "shell/win32/webview2_menu_keys.hpp"
#include "shell/win32/webview2_options.hpp"
#include "shell/win32/webview2_page_policy.hpp"
#include "shell/win32/webview2_pages.hpp"
#include "shell/win32/webview2_view.hpp"

namespace orvanta::shell::win32 {

namespace {

using Microsoft::WRL::ComPtr;

// The system's text for an engine's HRESULT ("error 0x........" when it has none).
std::string hresult_text(HRESULT result) {
    const std::string text = platform::win32::system_message(static_cast<DWORD>(result));
    if (!text.empty()) return text;
    char code[32];
    std::snprintf(code, sizeof code, "error 0x%08lX", static_cast<unsigned long>(result));
    return code;
}

// Records the failure for the user's message box and gives the window's error text.
Error start_failed(const std::string& step, HRESULT result) {
    const bool missing = result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const std::string text = hresult_text(result);
    record_engine_start_failure({missing, text});
    char code[32];
    std::snprintf(code, sizeof code, " (HRESULT 0x%08lX)", static_cast<unsigned long>(result));
    if (missing) return Error{"the Microsoft Edge WebView2 runtime is not installed: " + text + code};
    return Error{"the WebView2 " + step + " could not be created: " + text + code};
}

Error start_failed(const std::string& reason) {
    record_engine_start_failure({false, reason});
    return Error{reason};
}

// What a completion handler was given. Shared with the handler: the engine may still answer after
// the wait for it was given up (the loop ended meanwhile).
template <class Object>
struct Outcome {
    std::optional<HRESULT> result;
    ComPtr<Object> made;
};

Result<std::filesystem::path> user_data_folder() {
    const std::optional<std::string> local = platform::environment_variable("LOCALAPPDATA");
    if (!local || local->empty()) return Error{"LOCALAPPDATA is not set: no folder for the web view's data"};
    return platform::path_from_utf8(*local) / platform::path_from_utf8(engine_data_folder_name());
}

// The process's one environment, created on the first call (main thread), and made again after
// its browser process ended (numbered, so that the windows that come back after the end share the
// one made by the first of them).
struct SharedEnvironment {
    ComPtr<ICoreWebView2Environment> environment;
    std::uint64_t number = 0;
};

Result<SharedEnvironment> shared_environment(std::optional<std::uint64_t> lost) {
    static SharedEnvironment shared;
    if (lost && *lost == shared.number) shared.environment.Reset();
    if (shared.environment) return shared;
    // The engine's objects live in the creating thread's single-threaded apartment, entered here
    // for the rest of the process (the windows' thread never leaves it).
    static const HRESULT entered = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(entered)) return start_failed("environment", entered);
    auto entry = webview2::environment_entry_point();
    if (!entry) return start_failed(entry.error());
    auto folder = user_data_folder();
    if (!folder) return start_failed(folder.error());

    auto outcome = std::make_shared<Outcome<ICoreWebView2Environment>>();
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler;
    handler.Attach(
        new webview2::EnvironmentCompletion([outcome](HRESULT result, ICoreWebView2Environment* made) {
            outcome->made = made;
            outcome->result = result;
        }));
    // No browser folder: the installed runtime.
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    options.Attach(webview2::make_environment_options(webview2::shell_schemes()));
    const HRESULT started = entry.value()(nullptr, folder.value().c_str(), options.Get(), handler.Get());
    if (FAILED(started)) return start_failed("environment", started);
    if (!webview2::pump_until([&] { return outcome->result.has_value(); }))
        return start_failed("the message loop ended while the web view's environment was being created");
    if (FAILED(*outcome->result)) return start_failed("environment", *outcome->result);
    if (!outcome->made) return start_failed("environment", E_POINTER);
    shared.environment = outcome->made;
    ++shared.number;
    return shared;
}

Result<ComPtr<ICoreWebView2Controller>> create_controller(ICoreWebView2Environment& environment,
                                                          HWND parent) {
    auto outcome = std::make_shared<Outcome<ICoreWebView2Controller>>();
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler;
    handler.Attach(
        new webview2::ControllerCompletion([outcome](HRESULT result, ICoreWebView2Controller* made) {
            outcome->made = made;
            outcome->result = result;
        }));
    const HRESULT started = environment.CreateCoreWebView2Controller(parent, handler.Get());
    if (FAILED(started)) return start_failed("controller", started);
    if (!webview2::pump_until([&] { return outcome->result.has_value(); }))
        return start_failed("the message loop ended while the web view's controller was being created");
    if (FAILED(*outcome->result)) return start_failed("controller", *outcome->result);
    if (!outcome->made) return start_failed("controller", E_POINTER);
    return outcome->made;
}

// The engine's own facilities that Linux's web view does not give a page either: the developer
// tools, the browser's keys (reload, back, find... which would leave or reload the interface), the
// status bar that shows link addresses, and the default context menu (Back, Reload, Inspect...).
HRESULT apply_settings(ICoreWebView2& view) {
    ComPtr<ICoreWebView2Settings> settings;
    if (const HRESULT got = view.get_Settings(&settings); FAILED(got)) return got;
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    ComPtr<ICoreWebView2Settings3> keys;  // runtimes since 1.0.864
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3,
                                           reinterpret_cast<void**>(keys.GetAddressOf()))))
        keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    return S_OK;
}

// Until the page paints, the engine fills the view with its default background: white, unless the
// window is transparent or paints its definition's background under the view (alpha 0 lets it show
// through; WebView2 takes only 0 or 255).
void clear_background(ICoreWebView2Controller& controller) {
    ComPtr<ICoreWebView2Controller2> coloured;  // runtimes since 1.0.864
    if (FAILED(controller.QueryInterface(IID_ICoreWebView2Controller2,
                                         reinterpret_cast<void**>(coloured.GetAddressOf()))))
        return;
    coloured->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
}

// A window's engine objects, set up for the shell.
Result<webview2::Engine> attach_engine(HWND parent, const RECT& bounds, const WebViewHost& host,
                                       std::optional<std::uint64_t> lost_environment) {
    auto shared = shared_environment(lost_environment);
    if (!shared) return Error{shared.error()};
    ICoreWebView2Environment& environment = *shared.value().environment.Get();
    auto controller = create_controller(environment, parent);
    if (!controller) return Error{controller.error()};
    ComPtr<ICoreWebView2> view;
    HRESULT set = controller.value()->get_CoreWebView2(&view);
    if (SUCCEEDED(set)) set = apply_settings(*view.Get());
    if (SUCCEEDED(set) && host.serve_page)
        set = webview2::serve_compiled_pages(*view.Get(), environment, host.serve_page);
    if (SUCCEEDED(set))
        set = webview2::serve_local_files(*view.Get(), environment,
                                          {host.page_location, host.security.remote_access, host.asset_key});
    if (SUCCEEDED(set)) set = webview2::apply_page_policy(*view.Get(), parent, host);
    if (SUCCEEDED(set)) set = webview2::open_menu_bar_on_its_keys(*controller.value().Get(), parent);
    if (FAILED(set)) {
        controller.value()->Close();
        return start_failed("controller", set);
    }
    if (host.clear_background) clear_background(*controller.value().Get());
    controller.value()->put_Bounds(bounds);
    return webview2::Engine{std::move(controller).value(), std::move(view), shared.value().number};
}

}  // namespace

Result<std::unique_ptr<WebView>> create_web_view(HWND parent, const RECT& bounds, WebViewHost host) {
    auto engine = attach_engine(parent, bounds, host, std::nullopt);
    if (!engine) return Error{engine.error()};
    auto made = std::make_unique<webview2::WebView2View>(std::move(engine).value(), parent, bounds, std::move(host),
                                                         attach_engine);
    if (const HRESULT started = made->start(); FAILED(started)) return start_failed("controller", started);
    return std::unique_ptr<WebView>(std::move(made));
}

}  // namespace orvanta::shell::win32
