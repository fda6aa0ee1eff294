// SPDX-License-Identifier: MIT
// The WebView2 web view's page side against the stand-in engine: the bridge through the real
// Win32 shell (the relay's messages judged by the document that sent them and answered to it),
// the documents it commits, its scripts, the ends of the page's process and of the browser process,
// the edit items and the menu bar's keys typed in the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/win32.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/core/page_recovery.hpp"
#include "shell/facilities/facilities.hpp"
#include "shell/win32/engine_start.hpp"
#include "shell/win32/web_view.hpp"
#include "shell/win32/webview2_loader.hpp"
#include "shell_support.hpp"
#include "support.hpp"
#include "webview2_standin_engine.hpp"

namespace orvanta::wintest {
namespace {

namespace win32 = shell::win32;
namespace webview2 = shell::win32::webview2;

constexpr wchar_t kPage[] = L"orvanta://app/index.html";

class WebView2Page : public ::testing::Test {
protected:
    void SetUp() override {
        win32::set_engine_data_folder_name("Orvanta page test");
        webview2::set_environment_entry_point(standin::create_environment);
    }
    void TearDown() override { webview2::set_environment_entry_point(nullptr); }

    // The document value the shell last handed to the page, read from the script that did.
    static std::string document_value() {
        static const std::string head = "globalThis.__orvantaDocument = \"";
        for (auto at = standin::scripts_run().rbegin(); at != standin::scripts_run().rend(); ++at)
            if (at->starts_with(head)) return at->substr(head.size(), shell::bridge::kDocumentValueLength);
        return {};
    }
    // What the page is answered to the message it posts from `source`, at once or through the
    // thread's messages (calls run in turn on the backend's queue); nullopt when nothing is.
    static std::optional<std::string> answer_to(const std::wstring& source, const std::string& message) {
        const std::size_t before = standin::posted_messages().size();
        if (!standin::post_message(source, platform::win32::widen(message))) return std::nullopt;
        const bool answered = wait_until([&] {
            MSG waiting{};
            while (::PeekMessageW(&waiting, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&waiting);
            return standin::posted_messages().size() > before;
        });
        if (!answered) return std::nullopt;
        return standin::posted_messages().back();
    }
    // True when posting `message` reaches no part of the shell: nothing is answered, at once or
    // after the messages already waiting.
    static bool ignored(const std::optional<std::wstring>& message) {
        const std::size_t before = standin::posted_messages().size();
        if (!standin::post_message(kPage, message)) return false;
        MSG waiting{};
        while (::PeekMessageW(&waiting, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&waiting);
        return standin::posted_messages().size() == before;
    }

    TempFolder local_{L"-page-local"};
    ScopedVariable variable_{L"LOCALAPPDATA", local_.path().native()};
};

std::string invoke(int id, const std::string& text) {
    return R"({"id":)" + std::to_string(id) + R"(,"kind":"invoke","command":"echo","args":{"text":")" + text +
           R"("}})";
}

TEST_F(WebView2Page, BridgeCallsAreJudgedByTheDocumentThatSentThemAndAnsweredToIt) {
    shell::ShellConfig config = test_config({plain_window("main")});
    config.handlers.page_command = [](const std::string&, const nlohmann::json& args) -> shell::CommandResult {
        return nlohmann::json("echo " + args.value("text", std::string()));
    };
    auto built = shell::build_shell(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error();
    ASSERT_TRUE(standin::commit(kPage));
    const std::string first = document_value();
    ASSERT_EQ(first.size(), shell::bridge::kDocumentValueLength);

    EXPECT_EQ(answer_to(kPage, "r1:" + first + invoke(1, "abc")), "1:1\"echo abc\"");
    // A request in pieces: each piece answered null, the last part with the whole request's answer.
    EXPECT_EQ(answer_to(kPage, "p2:" + first + ":" + invoke(2, "de").substr(0, 20)), "2:1null");
    EXPECT_EQ(answer_to(kPage, "r3:" + first + invoke(2, "de").substr(20)), "3:1\"echo de\"");

    // The caller is the document that sent the message, whatever it says: another origin is refused.
    const auto foreign = answer_to(L"https://elsewhere.example/", "r4:" + first + invoke(4, "x"));
    ASSERT_TRUE(foreign.has_value());
    EXPECT_TRUE(foreign->starts_with("4:0page bridge access refused for the page https://elsewhere.example/"))
        << *foreign;

    // A move within the document keeps its value.
    ASSERT_TRUE(standin::move_within_document(L"orvanta://app/index.html#details"));
    EXPECT_EQ(answer_to(L"orvanta://app/index.html#details", "r5:" + first + invoke(5, "y")), "5:1\"echo y\"");

    // A new document: a new value, and the old document's calls are refused.
    ASSERT_TRUE(standin::commit(kPage));
    const std::string second = document_value();
    EXPECT_NE(second, first);
    EXPECT_EQ(answer_to(kPage, "r6:" + first + invoke(6, "z")),
              "6:0" + std::string(shell::bridge::kStaleDocumentError));
    EXPECT_EQ(answer_to(kPage, "r7:" + second + invoke(7, "z")), "7:1\"echo z\"");

    // Messages that are not the relay's are not answered: the page's own strings, and what is no
    // string at all.
    EXPECT_TRUE(ignored(L"hello"));
    EXPECT_TRUE(ignored(std::nullopt));

    // The engine's error page stands under the address that failed: no page of the application.
    ASSERT_TRUE(standin::commit(kPage, true));
    const std::string third = document_value();
    const auto error_page = answer_to(kPage, "r8:" + third + invoke(8, "e"));
    ASSERT_TRUE(error_page.has_value());
    EXPECT_TRUE(error_page->starts_with("8:0page bridge access refused for the page about:blank")) << *error_page;
}

// The asset key the shell last gave a document, read from the script that did; empty when none.
std::string handed_asset_key(std::size_t from) {
    static const std::string head = "globalThis.__orvantaAssetKey = \"";
    const auto& run = standin::scripts_run();
    for (std::size_t at = run.size(); at > from; --at)
        if (run[at - 1].starts_with(head)) return run[at - 1].substr(head.size(), 64);
    return {};
}

// Local files under the asset scheme: only for the pages under the access rule, and only with the
// key such pages are given; as on Linux, every answer with the asset headers.
TEST_F(WebView2Page, LocalFilesAreServedToThePagesUnderTheRuleWithTheirKeyOnly) {
    TempFolder folder(L"-assets");
    const fs::path file = folder.path() / L"\u00E9t\u00E9 1.txt";
    const std::string content("h\xC3\xA9llo\0end", 10);
    {
        std::ofstream out(file, std::ios::binary);
        out << content;
    }
    // "/C:/..." for C:\...
    const auto address_of = [](const fs::path& path, const std::string& key) {
        return platform::win32::widen(
            shell::facilities::asset_address("/" + platform::path_to_utf8(path.generic_wstring()), key));
    };
    auto built = shell::build_shell(test_config({plain_window("main")}));
    ASSERT_TRUE(built.ok()) << built.error();
    std::size_t from = standin::scripts_run().size();
    ASSERT_TRUE(standin::commit(kPage));
    const std::string key = handed_asset_key(from);
    ASSERT_EQ(key.size(), 64u) << "the application's page was not given the asset key";

    auto served = standin::request_resource(address_of(file, key));
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, content);
    EXPECT_EQ(served->headers,
              "Content-Type: text/plain\r\nCache-Control: no-store\r\nContent-Security-Policy: sandbox\r\n"
              "Referrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff");

    struct Refused {
        std::wstring address;
        int status;
        std::string body;
    };
    std::string wrong_key = key;
    wrong_key.back() = wrong_key.back() == '0' ? '1' : '0';
    const std::vector<Refused> refused{
        {address_of(file, wrong_key), 403, "Forbidden: no valid asset key\n"},
        {address_of(folder.path() / L"missing.txt", key), 404, "Not Found\n"},
        {address_of(folder.path(), key), 403,
         "Forbidden: " + platform::path_to_utf8(folder.path()) + " is a folder\n"},
    };
    for (const Refused& c : refused) {
        served = standin::request_resource(c.address);
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->status, c.status) << platform::win32::narrow(c.address);
        EXPECT_EQ(served->body, c.body);
        EXPECT_NE(served->headers.find("X-Content-Type-Options: nosniff"), std::string::npos);
    }
    // The compiled-in pages are still the pages' handler's.
    served = standin::request_resource(kPage);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->status, 200);

    // A page outside the rule is given no key, and the key of another does not open files to it.
    from = standin::scripts_run().size();
    ASSERT_TRUE(standin::commit(L"https://elsewhere.example/"));
    EXPECT_EQ(handed_asset_key(from), "");
    served = standin::request_resource(address_of(file, key));
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->status, 403);
    EXPECT_EQ(served->body, "Forbidden: this page may not load local files\n");
}

// A view on its own, with the host given by the test.
class WebView2OwnView : public WebView2Page {
protected:
    std::unique_ptr<win32::WebView> start(win32::WebViewHost host) {
        auto view = win32::create_web_view(nullptr, RECT{0, 0, 300, 200}, std::move(host));
        if (!view.ok()) {
            ADD_FAILURE() << view.error();
            return nullptr;
        }
        return std::move(view).value();
    }
};

TEST_F(WebView2OwnView, TheRelayAndThePageScriptRunBeforeThePagesOwnAndTheValueIsHandedOver) {
    const std::size_t before = standin::document_scripts().size();
    auto view = start({});
    ASSERT_TRUE(view);
    const std::vector<std::string> added(standin::document_scripts().begin() + static_cast<std::ptrdiff_t>(before),
                                         standin::document_scripts().end());
    ASSERT_GE(added.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(added.end() - 2, added.end()),
              (std::vector<std::string>{shell::bridge::webview2_relay_script(),
                                        shell::bridge::page_script_with_handed_asset_key()}));
    view->take_document_value("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(standin::scripts_run().back(),
              shell::bridge::document_value_script("0123456789abcdef0123456789abcdef"));
}

// Answers given later (a call that waited for others, file work) go to the document that asked
// only: once another has committed, the page the answer was for is gone.
TEST_F(WebView2OwnView, AnAnswerForADocumentThatHasGoneIsDropped) {
    std::vector<std::function<void(shell::CommandResult)>> held;
    std::vector<std::string> callers;
    win32::WebViewHost host;
    std::unique_ptr<win32::WebView> view;
    host.relay_message = [&](shell::core::RelayMessage, std::function<void(shell::CommandResult)> answer) {
        callers.push_back(view->committed_address());
        held.push_back(std::move(answer));
    };
    view = start(std::move(host));
    ASSERT_TRUE(view);
    ASSERT_TRUE(standin::commit(kPage));
    ASSERT_TRUE(standin::post_message(kPage, L"r1:value{}"));
    ASSERT_TRUE(standin::post_message(L"https://elsewhere.example/", L"r2:value{}"));
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(callers, (std::vector<std::string>{"orvanta://app/index.html", "https://elsewhere.example/"}));
    EXPECT_EQ(view->committed_address(), "orvanta://app/index.html") << "the sender counts while it is judged only";

    const std::size_t before = standin::posted_messages().size();
    held[0](nlohmann::json("first"));
    ASSERT_EQ(standin::posted_messages().size(), before + 1);
    EXPECT_EQ(standin::posted_messages().back(), "1:1\"first\"");
    ASSERT_TRUE(standin::commit(L"orvanta://app/other.html"));
    held[1](nlohmann::json("late"));
    EXPECT_EQ(standin::posted_messages().size(), before + 1);
}

struct FailureCase {
    const char* name;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason;
    const char* language;
    bool recovered;  // the page's own process: reloaded, then the notice
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class WebView2ProcessFailure : public WebView2OwnView, public ::testing::WithParamInterface<FailureCase> {};

// Three reloads of the committed page, then the notice in the interface language; the ends of
// other processes are the engine's own business.
TEST_P(WebView2ProcessFailure, ReloadsThePageThreeTimesThenShowsTheNotice) {
    const FailureCase& c = GetParam();
    win32::WebViewHost host;
    host.interface_language = [&c] { return std::string(c.language); };
    auto view = start(std::move(host));
    ASSERT_TRUE(view);
    ASSERT_TRUE(standin::commit(kPage));
    const std::size_t journal_before = standin::journal().size();
    const std::size_t shown_before = standin::documents_shown().size();
    for (int end = 0; end < 4; ++end) ASSERT_TRUE(standin::fail_process(c.kind, c.reason));
    const std::vector<std::string> asked(standin::journal().begin() + static_cast<std::ptrdiff_t>(journal_before),
                                         standin::journal().end());
    if (!c.recovered) {
        EXPECT_TRUE(asked.empty());
        return;
    }
    std::vector<std::string> expected(3, "Navigate orvanta://app/index.html");
    expected.push_back("NavigateToString");
    EXPECT_EQ(asked, expected);
    ASSERT_EQ(standin::documents_shown().size(), shown_before + 1);
    const shell::NoticeTexts texts = shell::notice_texts(c.language);
    const std::string& notice = standin::documents_shown().back();
    EXPECT_NE(notice.find(texts.button), std::string::npos);
    EXPECT_NE(notice.find("href=\"orvanta://app/index.html\""), std::string::npos) << notice;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, WebView2ProcessFailure,
    ::testing::Values(
        FailureCase{"PageCrashedFrench", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                    COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, "fr", true},
        FailureCase{"PageOutOfMemoryEnglish", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                    COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY, "en", true},
        FailureCase{"PageNotAnswering", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                    COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, "fr", false},
        FailureCase{"FrameCrashed", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
                    COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, "fr", false},
        FailureCase{"GraphicsProcess", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
                    COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, "fr", false}),
    [](const auto& info) { return std::string(info.param.name); });

// What the journal tells of views coming back after their browser process ended, from `from` on:
// the environments made ("environment"), the controllers, what the views were given to show, and
// anything asked of a view already closed.
std::vector<std::string> comeback_lines(std::size_t from) {
    std::vector<std::string> lines;
    for (std::size_t at = from; at < standin::journal().size(); ++at) {
        const std::string& line = standin::journal()[at];
        if (line.starts_with("environment")) {
            lines.emplace_back("environment");
        } else if (line.starts_with("CreateCoreWebView2Controller") || line.starts_with("Navigate") ||
                   line.find("closed view") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Dispatches the thread's messages until the journal has `count` comeback lines from `from` on.
bool comeback_reaches(std::size_t from, std::size_t count) {
    return wait_until([&] {
        MSG waiting{};
        while (::PeekMessageW(&waiting, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&waiting);
        return comeback_lines(from).size() >= count;
    });
}

// The browser process takes the view with it: the view gets a new engine (a new environment, a new
// controller, its scripts and listeners again) once the event has returned, and its page is loaded
// again, within the limit that holds for the page's own process; then the notice.
TEST_F(WebView2OwnView, ABrowserProcessEndGivesTheViewANewEngineAndReloadsItsPageWithinTheLimit) {
    win32::WebViewHost host;
    host.interface_language = [] { return std::string("en"); };
    const std::size_t scripts_before = standin::document_scripts().size();
    auto view = start(std::move(host));
    ASSERT_TRUE(view);
    const std::size_t scripts_per_view = standin::document_scripts().size() - scripts_before;
    ASSERT_TRUE(standin::commit(kPage));
    const std::size_t before = standin::journal().size();
    for (std::size_t end = 1; end <= 4; ++end) {
        ASSERT_TRUE(standin::end_browser_process());
        // Told twice, the end counts once against the limit.
        ASSERT_TRUE(standin::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED));
        ASSERT_TRUE(comeback_reaches(before, 3 * end)) << "after end " << end;
        EXPECT_EQ(standin::listeners(), 4u) << "the new view's listeners, after end " << end;
    }
    std::vector<std::string> expected;
    for (int reload = 0; reload < 3; ++reload)
        expected.insert(expected.end(),
                        {"environment", "CreateCoreWebView2Controller", "Navigate orvanta://app/index.html"});
    expected.insert(expected.end(), {"environment", "CreateCoreWebView2Controller", "NavigateToString"});
    EXPECT_EQ(comeback_lines(before), expected);
    EXPECT_EQ(standin::document_scripts().size(), scripts_before + 5 * scripts_per_view)
        << "each new view is given the page's scripts";
    EXPECT_NE(standin::documents_shown().back().find(shell::notice_texts("en").button), std::string::npos);

    // The new view is the one asked from then on.
    const std::size_t asked = standin::journal().size();
    view->load("orvanta://app/next.html");
    EXPECT_EQ(comeback_lines(asked), (std::vector<std::string>{"Navigate orvanta://app/next.html"}));
}

// The engine cannot be had again (the runtime was removed meanwhile): the window stays as it is,
// and the standard error says why.
TEST_F(WebView2OwnView, ABrowserProcessEndWithNoEngineToComeBackToIsLogged) {
    auto view = start({});
    ASSERT_TRUE(view);
    ASSERT_TRUE(standin::commit(kPage));
    webview2::set_environment_entry_point(
        [](PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) -> HRESULT {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        });
    TempFolder folder(L"-stderr");
    const fs::path err_path = folder.path() / "stderr.txt";
    const HANDLE file = ::CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
    ::SetStdHandle(STD_ERROR_HANDLE, file);
    const std::size_t before = standin::journal().size();
    const bool ended = standin::end_browser_process();
    const bool logged = wait_until([&] {
        MSG waiting{};
        while (::PeekMessageW(&waiting, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&waiting);
        return fs::file_size(err_path) > 0;
    });
    ::SetStdHandle(STD_ERROR_HANDLE, saved);
    ::CloseHandle(file);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(logged);
    std::ifstream in(err_path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    EXPECT_TRUE(line.starts_with("[App] the web view could not be made again after its browser process ended: "
                                 "the Microsoft Edge WebView2 runtime is not installed: "))
        << line;
    EXPECT_TRUE(comeback_lines(before).empty()) << "nothing asked of the closed view";
}

// Every window's view ends with the one browser process: the first to come back makes the new
// environment, and the others share it, as at the start; each comes back once.
TEST_F(WebView2OwnView, ViewsEndedWithTheirBrowserShareOneNewEnvironment) {
    auto first = start({});
    ASSERT_TRUE(first);
    ASSERT_TRUE(standin::commit(kPage));
    auto second = start({});
    ASSERT_TRUE(second);
    ASSERT_TRUE(standin::commit(L"orvanta://app/other.html"));
    const std::size_t before = standin::journal().size();
    ASSERT_TRUE(standin::end_browser_process());
    // Told twice, a view still comes back once.
    ASSERT_TRUE(standin::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED));
    ASSERT_TRUE(comeback_reaches(before, 5));
    std::vector<std::string> lines = comeback_lines(before);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "environment"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CreateCoreWebView2Controller"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Navigate orvanta://app/index.html"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Navigate orvanta://app/other.html"), 1);
    EXPECT_EQ(lines.size(), 5u) << "nothing asked of a closed view";
}

std::optional<std::wstring> clipboard() {
    if (!::OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::wstring> text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        text = std::wstring(static_cast<const wchar_t*>(::GlobalLock(data)));
        ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    return text;
}

void set_clipboard(const std::wstring& text) {
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(::GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    ::SetClipboardData(CF_UNICODETEXT, memory);
    ::CloseClipboard();
}

// The menu's edit items: the selection read by a script and put on the clipboard by the shell,
// the clipboard's text typed into the page.
TEST_F(WebView2OwnView, EditItemsCarryTheTextBetweenThePageAndTheClipboard) {
    auto view = start({});
    ASSERT_TRUE(view);
    set_clipboard(L"before");
    standin::script_result() = L"\"caf\\u00e9 \\\"au\\\" lait\"";  // the selection, as JSON
    view->edit(shell::PredefinedItem::Copy);
    EXPECT_NE(standin::scripts_run().back().find("(false);"), std::string::npos);
    EXPECT_EQ(clipboard(), L"caf\u00E9 \"au\" lait");

    standin::script_result() = L"\"\"";  // nothing cut: the clipboard keeps its text
    view->edit(shell::PredefinedItem::Cut);
    EXPECT_NE(standin::scripts_run().back().find("(true);"), std::string::npos);
    EXPECT_EQ(clipboard(), L"caf\u00E9 \"au\" lait");

    set_clipboard(L"l'\u00E9t\u00E9\n\"2\"");
    view->edit(shell::PredefinedItem::Paste);
    EXPECT_EQ(standin::scripts_run().back(),
              "document.execCommand('insertText', false, \"l'\\u00e9t\\u00e9\\n\\\"2\\\"\");");

    view->edit(shell::PredefinedItem::SelectAll);
    EXPECT_EQ(standin::scripts_run().back(), "document.execCommand('selectAll');");
    standin::script_result() = L"null";
}

struct MenuKeyCase {
    const char* name;
    std::vector<standin::KeyPress> keys;
    std::vector<int> held;  // modifiers held meanwhile
    std::vector<bool> handled;  // taken from the page, key by key
    bool opens;
};

void PrintTo(const MenuKeyCase& c, std::ostream* out) { *out << c.name; }

class WebView2MenuKeys : public WebView2Page, public ::testing::WithParamInterface<MenuKeyCase> {};

// What the window's menu loop was seen to be, from a timer (the loop dispatches timers), which
// then ends it.
struct MenuLoopSeen {
    HWND owner = nullptr;
    HWND focus = nullptr;
};
MenuLoopSeen menu_loop_seen;

void CALLBACK look_at_menu_loop(HWND, UINT, UINT_PTR, DWORD) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetCurrentThreadId(), &info) || (info.flags & GUI_INMENUMODE) == 0) return;
    menu_loop_seen = {info.hwndMenuOwner, ::GetFocus()};
    ::EndMenu();
}

// The menu bar's keys typed in the page open it, with the keyboard given to its loop and back to
// the page after; every other key is left to the page.
TEST_P(WebView2MenuKeys, OpenTheMenuBarOnlyForF10AndALoneAlt) {
    const MenuKeyCase& c = GetParam();
    shell::ShellConfig config = test_config({plain_window("main")});
    config.windows[0].menu = shell::WindowMenu::Application;
    config.application_menu = sample_menu();
    auto built = shell::build_shell(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error();
    const HWND main = own_window_titled(L"Orvanta");
    ASSERT_NE(main, nullptr);

    BYTE keyboard[256] = {};
    ASSERT_TRUE(::GetKeyboardState(keyboard));
    BYTE pressed[256];
    std::memcpy(pressed, keyboard, sizeof pressed);
    for (const int key : c.held) pressed[key] = 0x80;
    ::SetKeyboardState(pressed);
    std::vector<bool> handled;
    for (const standin::KeyPress& key : c.keys) handled.push_back(standin::press_key(key).value_or(false));
    ::SetKeyboardState(keyboard);
    EXPECT_EQ(handled, c.handled);

    menu_loop_seen = {};
    const std::size_t before = standin::journal().size();
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, look_at_menu_loop);
    // The window's messages, the menu's loop included when it opens.
    MSG waiting{};
    while (::PeekMessageW(&waiting, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&waiting);
    ::KillTimer(nullptr, timer);
    const bool refocused = std::find(standin::journal().begin() + static_cast<std::ptrdiff_t>(before),
                                     standin::journal().end(), "MoveFocus programmatic") != standin::journal().end();
    if (!c.opens) {
        EXPECT_EQ(menu_loop_seen.owner, nullptr);
        return;
    }
    EXPECT_EQ(menu_loop_seen.owner, main);
    EXPECT_EQ(menu_loop_seen.focus, main) << "the menu's loop reads the keys from the window";
    EXPECT_TRUE(refocused) << "the page has the keyboard back after the menu";
}

constexpr auto kDown = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
constexpr auto kUp = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
constexpr auto kSystemDown = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
constexpr auto kSystemUp = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;

INSTANTIATE_TEST_SUITE_P(
    Page, WebView2MenuKeys,
    ::testing::Values(
        MenuKeyCase{"F10", {{kSystemDown, VK_F10}}, {}, {true}, true},
        MenuKeyCase{"AltAlone", {{kSystemDown, VK_MENU}, {kSystemDown, VK_MENU, true}, {kUp, VK_MENU}}, {},
                    {false, false, true}, true},
        MenuKeyCase{"AltWithALetter",
                    {{kSystemDown, VK_MENU}, {kSystemDown, 'X'}, {kSystemUp, 'X'}, {kUp, VK_MENU}},
                    {},
                    {false, false, false, false},
                    false},
        MenuKeyCase{"ShiftF10", {{kSystemDown, VK_F10}}, {VK_SHIFT}, {false}, false},
        MenuKeyCase{"CtrlC", {{kDown, 'C'}, {kUp, 'C'}}, {VK_CONTROL}, {false, false}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta::wintest
