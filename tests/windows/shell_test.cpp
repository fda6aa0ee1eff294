// SPDX-License-Identifier: MIT
// The Win32 backend in this process, with the stand-in web view, under Wine and a virtual
// display: windows from their definitions, requests from other threads in order, the close
// request before the window goes, the loop's end when no window is left, the page bridge as a
// page uses it, and compiled-in pages served to the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "manifest/manifest.hpp"
#include "server/launcher.hpp"
#include "server/splash_window.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/win32/backend_win32.hpp"
#include "shell/win32/web_view_standin.hpp"
#include "shell_support.hpp"

namespace orvanta::wintest {
namespace {

namespace standin = shell::win32::standin;
using shell::WindowDefinition;
using shell::WindowEventKind;

// The window rectangle is centred on the work area of the primary monitor (within a pixel).
void expect_centred(HWND hwnd) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT frame{};
    ::GetWindowRect(hwnd, &frame);
    const RECT& work = monitor.rcWork;
    EXPECT_NEAR(frame.left - work.left, work.right - frame.right, 1);
    EXPECT_NEAR(frame.top - work.top, work.bottom - frame.bottom, 1);
}

int scaled(HWND hwnd, int logical) {
    return ::MulDiv(logical, static_cast<int>(::GetDpiForWindow(hwnd)), 96);
}

TEST(Win32Shell, TheSplashAndTheMainWindowAreMadeAsTheirDefinitionsSay) {
    standin::forget_all();
    WindowDefinition main = manifest::manifest().windows.front();
    main.title =
        "Orvanta \xC3\xA9t\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x94\xAC";  // été ✓ and a character outside the BMP
    shell::ShellConfig config = test_config({main});
    config.application_menu = sample_menu();
    // The test program has the product's icon resource, as orvanta.exe does: it is preferred
    // to the configuration's RGBA icon.
    config.icon_width = 2;
    config.icon_height = 2;
    config.icon_rgba.assign(2 * 2 * 4, 0xC0);
    config.handlers.setup = [](shell::Application& app) -> Result<void> {
        auto splash = app.create_window(server::splash_window_definition());
        if (!splash) return Error{splash.error()};
        return {};
    };
    auto built = shell::build_shell(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error();

    const HWND splash = own_window_titled(L"Orvanta");
    const HWND main_window = own_window_titled(L"Orvanta \u00E9t\u00E9 \u2713 \U0001F52C");
    ASSERT_NE(splash, nullptr);
    ASSERT_NE(main_window, nullptr) << "the UTF-16 title is not the definition's";

    // Splash: 500 x 350, frameless, fixed size, layered, on top, centred, shown, no menu.
    const LONG_PTR style = ::GetWindowLongPtrW(splash, GWL_STYLE);
    const LONG_PTR extended = ::GetWindowLongPtrW(splash, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX));
    EXPECT_TRUE(extended & WS_EX_LAYERED);
    EXPECT_TRUE(extended & WS_EX_TOPMOST);
    EXPECT_TRUE(::IsWindowVisible(splash));
    EXPECT_EQ(::GetMenu(splash), nullptr);
    RECT frame{};
    ::GetWindowRect(splash, &frame);
    EXPECT_EQ(frame.right - frame.left, scaled(splash, 500));
    EXPECT_EQ(frame.bottom - frame.top, scaled(splash, 350));
    expect_centred(splash);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(splash, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 255) << "a layered window is drawn only with its attributes set";

    // Main: 1400 x 900 client area under its menu bar, framed and resizable, hidden, centred.
    const LONG_PTR main_style = ::GetWindowLongPtrW(main_window, GWL_STYLE);
    EXPECT_TRUE(main_style & WS_THICKFRAME);
    EXPECT_TRUE(main_style & WS_CAPTION);
    EXPECT_FALSE(::GetWindowLongPtrW(main_window, GWL_EXSTYLE) & (WS_EX_TOPMOST | WS_EX_LAYERED));
    EXPECT_FALSE(::IsWindowVisible(main_window));
    EXPECT_NE(::GetMenu(main_window), nullptr);
    RECT client{};
    ::GetClientRect(main_window, &client);
    EXPECT_EQ(client.right, scaled(main_window, 1400));
    EXPECT_EQ(client.bottom, scaled(main_window, 900));
    expect_centred(main_window);
    const auto icon = reinterpret_cast<HICON>(::SendMessageW(main_window, WM_GETICON, ICON_BIG, 0));
    ASSERT_NE(icon, nullptr) << "no window icon";
    ICONINFO icon_info{};
    ASSERT_TRUE(::GetIconInfo(icon, &icon_info));
    BITMAP bitmap{};
    ::GetObjectW(icon_info.hbmColor != nullptr ? icon_info.hbmColor : icon_info.hbmMask, sizeof bitmap,
                 &bitmap);
    EXPECT_EQ(bitmap.bmWidth, ::GetSystemMetrics(SM_CXICON)) << "not the resource's icon";
    if (icon_info.hbmColor != nullptr) ::DeleteObject(icon_info.hbmColor);
    if (icon_info.hbmMask != nullptr) ::DeleteObject(icon_info.hbmMask);

    // Each view was given its page, which the shell served.
    const std::vector<std::string> expected{"load orvanta://app/index.html",
                                            "served 200 text/html; charset=utf-8"};
    EXPECT_EQ(standin::journal("main"), expected);
}

// Requests from a worker thread run in the order sent; a close request reaches the window event
// handler while the window still exists; the loop goes on while a hidden window is left and ends
// with 0 when none is.
TEST(Win32Shell, RequestsFromAnotherThreadRunInOrderAndTheLoopEndsWithTheLastWindow) {
    standin::forget_all();
    struct Seen {
        std::vector<std::string> events;
        std::vector<bool> existed_at_close;
    };
    auto seen = std::make_shared<Seen>();
    std::thread worker;
    shell::ShellConfig config = test_config({plain_window("shown"), plain_window("hidden", false)});
    config.handlers.window_event = [seen](const shell::WindowEvent& event) {
        const std::string& label = event.window.label();
        if (event.kind == WindowEventKind::CloseRequested) {
            seen->events.push_back("close " + label);
            seen->existed_at_close.push_back(event.app.window(label).has_value());
        } else if (event.kind == WindowEventKind::Destroyed) {
            seen->events.push_back("destroyed " + label);
        }
    };
    config.handlers.setup = [&worker](shell::Application& app) -> Result<void> {
        const shell::WindowHandle shown = *app.window("shown");
        const shell::WindowHandle hidden = *app.window("hidden");
        worker = std::thread([shown, hidden] {
            for (int i = 0; i < 300; ++i) {
                shown.eval("step " + std::to_string(i));
                if (i % 100 == 0) hidden.eval("hidden " + std::to_string(i));
            }
            shown.close();
            shown.eval("too late");  // the window is gone by then: dropped
            hidden.eval("after the last shown window");
            hidden.close();
        });
        return {};
    };
    auto built = shell::build_shell(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error();
    const int status = built.value()->run();
    worker.join();

    EXPECT_EQ(status, 0);
    const std::vector<std::string> expected_events{"close shown", "destroyed shown", "close hidden",
                                                   "destroyed hidden"};
    EXPECT_EQ(seen->events, expected_events);
    EXPECT_EQ(seen->existed_at_close, (std::vector<bool>{true, true}));
    std::vector<std::string> expected_shown{"load orvanta://app/index.html",
                                            "served 200 text/html; charset=utf-8"};
    for (int i = 0; i < 300; ++i) expected_shown.push_back("eval step " + std::to_string(i));
    EXPECT_EQ(standin::journal("shown"), expected_shown);
    const std::vector<std::string> hidden_journal = standin::journal("hidden");
    ASSERT_FALSE(hidden_journal.empty());
    EXPECT_EQ(hidden_journal.back(), "eval after the last shown window");
}

// A close request made by the system (WM_CLOSE, as the title bar's button sends it) takes the same
// path: the window leaves the screen, the handler runs, then the window goes; a run with no window
// left returns at once.
TEST(Win32Shell, WmCloseCallsTheHandlerBeforeTheWindowGoes) {
    standin::forget_all();
    auto events = std::make_shared<std::vector<std::string>>();
    shell::ShellConfig config = test_config({plain_window("main")});
    config.handlers.window_event = [events](const shell::WindowEvent& event) {
        if (event.kind == WindowEventKind::CloseRequested) {
            const HWND still = own_window_titled(L"Orvanta");
            events->push_back(still == nullptr || !::IsWindow(still) ? "close (window gone)"
                              : ::IsWindowVisible(still)                ? "close (window on screen)"
                                                                        : "close (window hidden)");
        }
        if (event.kind == WindowEventKind::Destroyed) events->push_back("destroyed");
    };
    auto built = shell::build_shell(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error();
    const HWND window = own_window_titled(L"Orvanta");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(::PostMessageW(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(built.value()->run(), 0);
    EXPECT_EQ(*events, (std::vector<std::string>{"close (window hidden)", "destroyed"}));
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(built.value()->run(), 0) << "a second run with no window left";
}

TEST(Win32Shell, BuildingFailsCleanlyWhenTheSetupHookFailsOrALabelRepeats) {
    standin::forget_all();
    shell::ShellConfig failing = test_config({plain_window("main")});
    failing.handlers.setup = [](shell::Application&) -> Result<void> { return Error{"no server slot"}; };
    auto built = shell::build_shell(std::move(failing));
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), "no server slot");
    EXPECT_EQ(own_window_titled(L"Orvanta"), nullptr) << "a window stayed open after a failed build";

    auto twice = shell::build_shell(test_config({plain_window("main"), plain_window("main")}));
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error(), "a window labelled \"main\" already exists");
    EXPECT_EQ(own_window_titled(L"Orvanta"), nullptr);

    std::string from_thread;
    std::thread([&] {
        auto elsewhere = shell::build_shell(test_config({plain_window("main")}));
        from_thread = elsewhere ? "built" : elsewhere.error();
    }).join();
    EXPECT_EQ(from_thread, "the shell can only be built on the main thread");
}

// The page bridge as a page uses it: commands answered by the page command handler for a
// compiled-in page, refused once the page has gone elsewhere; events to every page allowed to listen.
TEST(Win32Shell, ThePageBridgeAnswersThePageAndJudgesItsCommittedAddress) {
    standin::forget_all();
    auto calls = std::make_shared<std::vector<std::string>>();
    WindowDefinition main = plain_window("main");
    WindowDefinition other = plain_window("other");
    other.page = "http://localhost:8001/";
    shell::ShellConfig config = test_config({main, other});
    config.security.remote_access = shell::RemoteAccessRule{"localhost", {"main"}};
    config.handlers.page_command = [calls](const std::string& name,
                                           const nlohmann::json& args) -> shell::CommandResult {
        calls->push_back(name + " " + args.dump());
        return nlohmann::json("fr");
    };
    auto built = shell::build_shell(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error();

    const std::string invoke = R"({"id":7,"kind":"invoke","command":"get_app_language","args":{"x":1}})";
    std::optional<shell::CommandResult> answer = standin::page_call("main", invoke);
    ASSERT_TRUE(answer && answer->ok()) << (answer ? answer->error() : "no window");
    EXPECT_EQ(answer->value(), nlohmann::json("fr"));
    EXPECT_EQ(*calls, std::vector<std::string>{"get_app_language {\"x\":1}"});

    // "other" shows localhost but is not one of the rule's windows.
    answer = standin::page_call("other", invoke);
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error(), "page bridge access refused for window \"other\"");

    // The page of "main" goes to another host: from now on it is that page that asks.
    ASSERT_TRUE(standin::navigate("main", "http://localhost.evil.example:8001/x"));
    answer = standin::page_call("main", invoke);
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error(),
              "page bridge access refused for the page http://localhost.evil.example:8001/x");
    EXPECT_EQ(calls->size(), 1u) << "a refused page reached the handler";

    ASSERT_TRUE(standin::navigate("main", "http://localhost:8001/app"));
    answer = standin::page_call("main", R"({"id":8,"kind":"emit","event":"saved","payload":{"n":1}})");
    ASSERT_TRUE(answer && answer->ok()) << (answer ? answer->error() : "no window");
    // Each delivery names the document it was judged for (its relay drops it in any other).
    const auto delivery = [](const std::string& label) {
        return "event " + shell::bridge::event_delivery_script("saved", nlohmann::json{{"n", 1}},
                                                               standin::document_value(label).value_or(""));
    };
    const auto main_journal = standin::journal("main");
    EXPECT_NE(std::find(main_journal.begin(), main_journal.end(), delivery("main")), main_journal.end());
    const auto other_journal = standin::journal("other");
    EXPECT_EQ(std::find(other_journal.begin(), other_journal.end(), delivery("other")), other_journal.end())
        << "an event went to a page that may not listen";
    EXPECT_EQ(other_journal.front(), "load http://localhost:8001/");
}

// An event a page emits is also a page signal, which the launcher's thread waits for before its
// first event (the splash page listening); an emission the bridge refuses signals nothing, and
// an event name nobody watches is not kept.
TEST(Win32Shell, AnEventAPageEmitsRaisesItsPageSignal) {
    standin::forget_all();
    WindowDefinition main = plain_window("main");
    WindowDefinition other = plain_window("other");
    other.page = "http://localhost:8001/";
    shell::ShellConfig config = test_config({main, other});
    config.security.remote_access = shell::RemoteAccessRule{"localhost", {"main"}};
    auto built = shell::build_shell(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error();
    const std::shared_ptr<shell::PageSignals> signals = built.value()->app().page_signals();
    ASSERT_NE(signals, nullptr);
    signals->watch(server::kSplashListeningEvent);
    using std::chrono::milliseconds;
    EXPECT_FALSE(signals->wait(server::kSplashListeningEvent, milliseconds(0)));

    // Refused: "other" is not one of the rule's windows.
    const std::string emit = std::string(R"({"id":1,"kind":"emit","event":")") +
                             server::kSplashListeningEvent + R"(","payload":null})";
    std::optional<shell::CommandResult> answer = standin::page_call("other", emit);
    ASSERT_TRUE(answer && !answer->ok());
    EXPECT_FALSE(signals->wait(server::kSplashListeningEvent, milliseconds(0)));

    // A worker thread waiting as the launcher does hears the page's emission.
    std::atomic<bool> heard{false};
    std::thread waiter(
        [&] { heard = signals->wait(server::kSplashListeningEvent, std::chrono::seconds(60)); });
    answer = standin::page_call("main", emit);
    ASSERT_TRUE(answer && answer->ok()) << (answer ? answer->error() : "no window");
    waiter.join();
    EXPECT_TRUE(heard);
    EXPECT_FALSE(signals->wait("loading-error", milliseconds(0))) << "an event nobody emitted is raised";

    answer = standin::page_call("main", R"({"id":2,"kind":"emit","event":"sample-1-done","payload":null})");
    ASSERT_TRUE(answer && answer->ok()) << (answer ? answer->error() : "no window");
    signals->watch("sample-1-done");
    EXPECT_FALSE(signals->wait("sample-1-done", milliseconds(0))) << "an unwatched event name was kept";
}

// Scripts asked for before a window's first page has committed wait for it, then run in it in
// the order asked: run earlier, they would run in the empty document the page then replaces.
TEST(Win32Shell, ScriptsAskedBeforeTheFirstCommitRunOnceThePageHasCommitted) {
    standin::forget_all();
    standin::hold_commits("late");
    auto built = shell::build_shell(test_config({plain_window("late")}));
    ASSERT_TRUE(built.ok()) << built.error();
    const shell::WindowHandle late = *built.value()->app().window("late");
    std::vector<std::string> before_commit;
    late.eval("first()");
    late.eval("second()");
    late.post([&] {
        before_commit = standin::journal("late");
        EXPECT_TRUE(standin::commit("late"));
        late.eval("third()");
        late.close();
    });
    EXPECT_EQ(built.value()->run(), 0);
    EXPECT_EQ(before_commit, std::vector<std::string>{"load orvanta://app/index.html"});
    const std::vector<std::string> expected{"load orvanta://app/index.html",
                                            "served 200 text/html; charset=utf-8", "eval first()",
                                            "eval second()", "eval third()"};
    EXPECT_EQ(standin::journal("late"), expected);
}

// A window paints the background its definition gives from its first frame, under its page, so
// that it shows the page's colours while the page loads.
TEST(Win32Shell, AWindowPaintsItsDefinitionsBackground) {
    standin::forget_all();
    WindowDefinition painted = plain_window("painted");
    painted.background = {180.0, {{0.0, 0xff0000}, {1.0, 0x0000ff}}};  // red at the top, blue below
    auto built = shell::build_shell(test_config({painted}));
    ASSERT_TRUE(built.ok()) << built.error();
    const HWND window = own_window_titled(L"Orvanta");
    ASSERT_NE(window, nullptr);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW | RDW_UPDATENOW);
    RECT client{};
    ::GetClientRect(window, &client);
    HDC dc = ::GetDC(window);
    struct Probe {
        int y;
        int red, blue;
    };
    const Probe probes[] = {{0, 255, 0}, {client.bottom / 2, 128, 128}, {client.bottom - 1, 0, 255}};
    for (const Probe& probe : probes) {
        const COLORREF colour = ::GetPixel(dc, client.right / 2, probe.y);
        EXPECT_NEAR(GetRValue(colour), probe.red, 3) << "at y " << probe.y;
        EXPECT_NEAR(GetGValue(colour), 0, 3) << "at y " << probe.y;
        EXPECT_NEAR(GetBValue(colour), probe.blue, 3) << "at y " << probe.y;
    }
    ::ReleaseDC(window, dc);
}

// A page's file work runs on the shell's worker thread, so a long read never holds up the
// windows; every other call stays on the main thread. Either way calls are answered in the order
// they came.
TEST(Win32Shell, FileCommandsRunOnTheWorkerAndTheOthersOnTheMainThread) {
    standin::forget_all();
    struct Ran {
        std::string command;
        bool on_main_thread;
        bool operator==(const Ran&) const = default;
    };
    auto ran = std::make_shared<std::vector<Ran>>();
    const DWORD main_thread = ::GetCurrentThreadId();
    shell::ShellConfig config = test_config({plain_window("main")});
    config.handlers.command_off_main_thread = [](const std::string& name) { return name == "read_text"; };
    config.handlers.page_command = [ran, main_thread](const std::string& name,
                                                      const nlohmann::json&) -> shell::CommandResult {
        ran->push_back({name, ::GetCurrentThreadId() == main_thread});
        return nlohmann::json(name);
    };
    auto built = shell::build_shell(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error();
    for (const char* command : {"read_text", "get_app_language", "read_text"}) {
        const std::string invoke =
            std::string(R"({"id":1,"kind":"invoke","command":")") + command + R"(","args":{}})";
        const std::optional<shell::CommandResult> answer = standin::page_call("main", invoke);
        ASSERT_TRUE(answer && answer->ok()) << (answer ? answer->error() : "no window");
        EXPECT_EQ(answer->value(), nlohmann::json(command));
    }
    const std::vector<Ran> expected{{"read_text", false}, {"get_app_language", true}, {"read_text", false}};
    EXPECT_EQ(*ran, expected);
}

// The bridge transport's rules, kept by the shell core for every web view: a short call is
// answered at once; a long request is decoded away from the main thread and answered in its
// turn; the pieces of a long request are joined, or given up past their bound; a call or a piece
// from a document the window no longer shows is refused and nothing runs.
TEST(Win32Shell, TheBridgeTransportKeepsItsRulesForEveryWebView) {
    standin::forget_all();
    auto texts = std::make_shared<std::vector<std::size_t>>();
    shell::ShellConfig config = test_config({plain_window("main")});
    config.handlers.page_command = [texts](const std::string&,
                                           const nlohmann::json& args) -> shell::CommandResult {
        texts->push_back(args.value("text", std::string()).size());
        return nlohmann::json("done");
    };
    auto built = shell::build_shell(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error();
    const std::string invoke_head = R"({"id":1,"kind":"invoke","command":"write","args":{"text":")";
    const auto invoke = [&](const std::string& text) { return invoke_head + text + R"("}})"; };
    const auto piece = [](std::string text) {
        auto held = std::make_shared<const std::string>(std::move(text));
        return shell::bridge::RequestPiece(held, held->c_str());
    };
    const std::string first = standin::document_value("main").value_or("");
    ASSERT_EQ(first.size(), shell::bridge::kDocumentValueLength);

    std::optional<standin::RelayAnswer> answer = standin::relay_request("main", first, invoke("abc"));
    ASSERT_TRUE(answer && answer->result.ok()) << (answer ? answer->result.error() : "no window");
    EXPECT_TRUE(answer->at_once);
    answer = standin::relay_request("main", first, invoke(std::string(100 * 1024, 'x')));
    ASSERT_TRUE(answer && answer->result.ok()) << (answer ? answer->result.error() : "no window");
    EXPECT_FALSE(answer->at_once) << "a request over 64 KiB was decoded on the main thread";

    for (const std::string& text : {invoke_head + "abc", std::string("def")}) {
        answer = standin::relay_piece("main", first, piece(text));
        ASSERT_TRUE(answer && answer->result.ok() && answer->result.value().is_null());
    }
    answer = standin::relay_request("main", first, R"(ghi"}})");
    ASSERT_TRUE(answer && answer->result.ok()) << (answer ? answer->result.error() : "no window");

    // One mebibyte handed over as every piece, one piece more than the bound holds.
    const shell::bridge::RequestPiece mebibyte = piece(std::string(std::size_t{1} << 20, 'x'));
    for (std::size_t n = 0; n <= shell::bridge::kMaxRequestPiecesBytes >> 20; ++n) {
        answer = standin::relay_piece("main", first, mebibyte);
        ASSERT_TRUE(answer && answer->result.ok());
    }
    answer = standin::relay_request("main", first, R"("}})");
    ASSERT_TRUE(answer && !answer->result.ok());
    EXPECT_EQ(answer->result.error(),
              shell::bridge::pieces_too_large_error(shell::bridge::kMaxRequestPiecesBytes));

    ASSERT_TRUE(standin::navigate("main", "orvanta://app/index.html"));
    const std::string second = standin::document_value("main").value_or("");
    EXPECT_NE(second, first);
    answer = standin::relay_request("main", first, invoke("stale"));
    ASSERT_TRUE(answer && !answer->result.ok());
    EXPECT_EQ(answer->result.error(), shell::bridge::kStaleDocumentError);
    answer = standin::relay_piece("main", first, piece("stale"));
    ASSERT_TRUE(answer && !answer->result.ok());
    EXPECT_EQ(answer->result.error(), shell::bridge::kStaleDocumentError);
    answer = standin::relay_request("main", second, invoke("now"));
    ASSERT_TRUE(answer && answer->result.ok()) << (answer ? answer->result.error() : "no window");
    EXPECT_EQ(*texts, (std::vector<std::size_t>{3, 100 * 1024, 9, 3}));
}

}  // namespace
}  // namespace orvanta::wintest
