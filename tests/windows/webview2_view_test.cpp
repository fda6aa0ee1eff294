// SPDX-License-Identifier: MIT
// The WebView2 web view against the stand-in engine (webview2_standin_engine.hpp): what it asks of
// the environment, the controller, the web view and its settings, read from the stand-in's journal.
// The process keeps one environment, so these tests share it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/win32.hpp"
#include "shell/win32/engine_start.hpp"
#include "shell/win32/web_view.hpp"
#include "shell/win32/webview2_loader.hpp"
#include "support.hpp"
#include "webview2_standin_engine.hpp"

namespace orvanta::wintest {
namespace {

namespace win32 = shell::win32;
namespace webview2 = shell::win32::webview2;

class WebView2View : public ::testing::Test {
protected:
    void SetUp() override {
        win32::set_engine_data_folder_name("Orvanta view test");
        webview2::set_environment_entry_point(standin::create_environment);
        from_ = standin::journal().size();
    }
    void TearDown() override { webview2::set_environment_entry_point(nullptr); }

    std::unique_ptr<win32::WebView> start(bool clear_background, win32::WebViewHost host = {}) {
        host.clear_background = clear_background;
        auto view = win32::create_web_view(nullptr, RECT{0, 0, 300, 200}, std::move(host));
        if (!view.ok()) {
            ADD_FAILURE() << view.error();
            return nullptr;
        }
        return std::move(view).value();
    }
    // The journal's lines written since the test began.
    std::vector<std::string> lines() const {
        return {standin::journal().begin() + static_cast<std::ptrdiff_t>(from_), standin::journal().end()};
    }
    bool asked(const std::string& line) const {
        const auto now = lines();
        return std::find(now.begin(), now.end(), line) != now.end();
    }

    TempFolder local_{L"-view-local"};
    ScopedVariable variable_{L"LOCALAPPDATA", local_.path().native()};
    std::size_t from_ = 0;
};

TEST_F(WebView2View, OneEnvironmentServesEveryWindowEachWithItsOwnController) {
    auto first = start(false);
    auto second = start(false);
    ASSERT_TRUE(first && second);
    const auto& all = standin::journal();
    const auto environments = std::count_if(
        all.begin(), all.end(), [](const std::string& line) { return line.starts_with("environment"); });
    EXPECT_EQ(environments, 1);
    const auto environment = std::find_if(
        all.begin(), all.end(), [](const std::string& line) { return line.starts_with("environment"); });
    ASSERT_NE(environment, all.end());
    EXPECT_TRUE(environment->starts_with("environment with options data "))
        << *environment << ": no browser folder";
    EXPECT_TRUE(environment->ends_with("\\Orvanta view test")) << *environment;
    const auto now = lines();
    EXPECT_EQ(std::count(now.begin(), now.end(), "CreateCoreWebView2Controller"), 2);
    EXPECT_EQ(std::count(now.begin(), now.end(), "put_Bounds 0 0 300 200"), 2);
}

// Without its schemes registered the engine would not navigate to the compiled-in pages at all,
// and would give local files no origin of their own. The loader picks a runtime by the version.
TEST_F(WebView2View, RegistersTheShellsSchemesWithTheEnvironment) {
    auto view = start(false);
    ASSERT_TRUE(view);
    EXPECT_TRUE(standin::journal_has("scheme orvanta secure 1 authority 1 origins "));
    EXPECT_TRUE(standin::journal_has("scheme orvanta-asset secure 1 authority 1 origins "));
    EXPECT_TRUE(standin::journal_has("target version " + platform::win32::narrow(ORVANTA_WEBVIEW2_TARGET_VERSION)));
}

TEST_F(WebView2View, GetsItsBoundsFocusAndTheParentsMovesAndClosesItsController) {
    auto view = start(false);
    ASSERT_TRUE(view);
    view->set_bounds(RECT{0, 20, 640, 480});
    view->focus();
    view->parent_moved();
    view.reset();
    const std::vector<std::string> expected{"put_Bounds 0 20 640 480", "MoveFocus programmatic",
                                            "NotifyParentWindowPositionChanged", "Close"};
    const auto now = lines();
    ASSERT_GE(now.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(now.end() - static_cast<std::ptrdiff_t>(expected.size()), now.end()),
              expected);
}

struct BackgroundCase {
    const char* name;
    bool clear_background;
    bool painted_clear;
};

void PrintTo(const BackgroundCase& c, std::ostream* out) { *out << c.name; }

class WebView2Background : public WebView2View, public ::testing::WithParamInterface<BackgroundCase> {};

// Alpha 0 lets the window's own background (or what is behind a transparent window) show until
// the page paints; otherwise the engine's default stays.
TEST_P(WebView2Background, IsClearOnlyWhereTheWindowPaintsUnderTheView) {
    auto view = start(GetParam().clear_background);
    ASSERT_TRUE(view);
    EXPECT_EQ(asked("put_DefaultBackgroundColor A0 R0 G0 B0"), GetParam().painted_clear);
    const auto now = lines();
    const auto coloured = std::count_if(now.begin(), now.end(), [](const std::string& line) {
        return line.starts_with("put_DefaultBackgroundColor");
    });
    EXPECT_EQ(coloured, GetParam().painted_clear ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, WebView2Background,
                         ::testing::Values(BackgroundCase{"TransparentOrPainted", true, true},
                                           BackgroundCase{"Plain", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class WebView2Settings : public WebView2View, public ::testing::WithParamInterface<const char*> {};

// As the Linux web view: none of the engine's own facilities that would show its tools, leave or
// reload the interface.
TEST_P(WebView2Settings, AreOffAsOnLinux) {
    auto view = start(false);
    ASSERT_TRUE(view);
    const std::string setting = GetParam();
    EXPECT_TRUE(asked("settings " + setting + " 0"));
    EXPECT_FALSE(asked("settings " + setting + " 1"));
}

INSTANTIATE_TEST_SUITE_P(Engine, WebView2Settings,
                         ::testing::Values("AreDevToolsEnabled", "AreBrowserAcceleratorKeysEnabled",
                                           "IsStatusBarEnabled", "AreDefaultContextMenusEnabled"),
                         [](const auto& info) { return std::string(info.param); });

// The compiled-in pages, answered from memory for every request under the application's origin
// with what the host serves: status, type, policy and the cache header as on Linux.
struct PageCase {
    const char* name;
    const wchar_t* address;
    const char* served_path;  // what the host is asked for
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class WebView2Pages : public WebView2View, public ::testing::WithParamInterface<PageCase> {};

// A body with bytes beyond ASCII and a NUL, which must come through unchanged.
constexpr char kBody[] = "<p>\xC3\xA9t\xC3\xA9</p>\0end";

shell::bridge::ServedPage serve(std::string_view path) {
    if (path != "/index.html") return shell::bridge::page_not_found(path);
    return {200, "text/html; charset=utf-8", std::string(kBody, sizeof kBody - 1),
            "default-src 'self'; style-src 'nonce-abc'"};
}

TEST_P(WebView2Pages, AreServedFromMemoryWithTheirHeaders) {
    std::vector<std::string> asked_paths;
    win32::WebViewHost host;
    host.serve_page = [&](std::string_view path) {
        asked_paths.emplace_back(path);
        return serve(path);
    };
    auto view = start(false, std::move(host));
    ASSERT_TRUE(view);
    EXPECT_TRUE(asked("AddWebResourceRequestedFilter orvanta://app/* all"));
    EXPECT_TRUE(asked("add_WebResourceRequested"));

    const std::optional<standin::Response> response = standin::request_resource(GetParam().address);
    ASSERT_TRUE(response.has_value()) << "no response was put";
    EXPECT_EQ(asked_paths, std::vector<std::string>{GetParam().served_path});
    const shell::bridge::ServedPage page = serve(GetParam().served_path);
    EXPECT_EQ(response->status, page.status);
    EXPECT_EQ(response->reason, page.status == 200 ? "OK" : "Not Found");
    std::string headers = "Cache-Control: no-store\r\nContent-Type: " + page.content_type;
    if (!page.content_security_policy.empty())
        headers += "\r\nContent-Security-Policy: " + page.content_security_policy;
    EXPECT_EQ(response->headers, headers);
    EXPECT_EQ(response->body, page.body);
}

INSTANTIATE_TEST_SUITE_P(Compiled, WebView2Pages,
                         ::testing::Values(PageCase{"Page", L"orvanta://app/index.html", "/index.html"},
                                           PageCase{"QueryAndFragmentLeftOut",
                                                    L"orvanta://app/index.html?lang=en#top", "/index.html"},
                                           PageCase{"NotCompiledIn", L"orvanta://app/missing.js",
                                                    "/missing.js"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta::wintest
