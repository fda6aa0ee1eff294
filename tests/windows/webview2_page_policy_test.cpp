// SPDX-License-Identifier: MIT
// The WebView2 view's page policy against the stand-in engine (webview2_standin_engine.hpp): the
// engine's navigation, new-window, download, permission and script-dialog events raised as a page
// would raise them, and what the view answered. The cases are the Linux policy tests' own tables.
// Script dialogs are the real native dialog, read back and answered from its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/log_text.hpp"
#include "download_cases.hpp"
#include "navigation_cases.hpp"
#include "script_dialog_cases.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/win32/engine_start.hpp"
#include "shell/win32/web_view.hpp"
#include "shell/win32/webview2_loader.hpp"
#include "stdout_capture.hpp"
#include "support.hpp"
#include "webview2_standin_engine.hpp"

namespace orvanta::wintest {
namespace {

namespace fs = std::filesystem;
namespace win32 = shell::win32;
namespace cases = shell::policy::cases;
using platform::win32::narrow;
using platform::win32::widen;
using shell::policy::NavigationVerdict;

// What the engine offers as a download's file before the view says where.
constexpr wchar_t kEngineDefault[] = L"C:\\users\\someone\\Downloads\\report.pdf";

struct DownloadSeen {
    standin::DownloadOutcome outcome;
    std::string log;
};

class WebView2PagePolicy : public ::testing::Test {
protected:
    void SetUp() override {
        win32::set_engine_data_folder_name("Orvanta view test");
        win32::webview2::set_environment_entry_point(standin::create_environment);
    }
    void TearDown() override { win32::webview2::set_environment_entry_point(nullptr); }

    std::unique_ptr<win32::WebView> start(win32::WebViewHost host, HWND parent = nullptr) {
        auto view = win32::create_web_view(parent, RECT{0, 0, 300, 200}, std::move(host));
        if (!view.ok()) {
            ADD_FAILURE() << view.error();
            return nullptr;
        }
        return std::move(view).value();
    }
    // What the view logged while `raise` ran.
    template <class Raise>
    std::string logged(Raise raise) {
        testing::StdoutCapture capture(folder_.path() / L"stdout.txt");
        raise();
        return capture.text();
    }

    // A view made with `host` sees `before` (when given), then a download of `address`.
    DownloadSeen download(win32::WebViewHost host, const std::optional<standin::NavigationStart>& before,
                          const std::string& address) {
        DownloadSeen seen;
        auto view = start(std::move(host));
        if (!view) return seen;
        seen.log = logged([&] {
            if (before) standin::navigate(*before);
            seen.outcome = standin::start_download(widen(address), kEngineDefault);
        });
        return seen;
    }

    TempFolder folder_{L"-page-policy"};
    ScopedVariable variable_{L"LOCALAPPDATA", folder_.path().native()};
};

// ---- Navigations and new windows

class WebView2Navigation : public WebView2PagePolicy,
                           public ::testing::WithParamInterface<cases::NavigationCase> {};

// Loaded: the engine goes on, nothing opened, nothing logged. Opened outside: the engine's
// navigation cancelled and the address given to the link opener. Refused: cancelled, one line.
// A frame's navigation is judged as the top document's; a new window is never the engine's.
TEST_P(WebView2Navigation, IsCancelledOpenedOutsideOrLoadedAsOnLinux) {
    const cases::NavigationCase& c = GetParam();
    std::vector<std::string> opened;
    win32::WebViewHost host;
    host.security = cases::product_like_policy();
    host.open_link = [&](const std::string& link) -> Result<void> {
        opened.push_back(link);
        return {};
    };
    auto view = start(std::move(host));
    ASSERT_TRUE(view);
    for (const bool frame : {false, true}) {
        if (c.new_window && frame) continue;
        SCOPED_TRACE(frame ? "a frame's navigation" : "the top document's");
        opened.clear();
        bool cancelled = false;
        const std::string log = logged([&] {
            if (c.new_window) {
                const standin::NewWindowOutcome outcome =
                    standin::request_new_window(widen(c.address), c.by_user);
                EXPECT_TRUE(outcome.handled);
                EXPECT_FALSE(outcome.window_given);
                cancelled = outcome.handled;
            } else {
                cancelled = standin::navigate({widen(c.address), c.by_user, frame, L""});
            }
        });
        EXPECT_EQ(cancelled, c.verdict != NavigationVerdict::Load);
        EXPECT_EQ(opened, c.verdict == NavigationVerdict::OpenOutside ? std::vector<std::string>{c.address}
                                                                      : std::vector<std::string>{});
        if (c.verdict == NavigationVerdict::Refuse) {
            EXPECT_TRUE(log.starts_with("[Security] link ")) << log;
            EXPECT_TRUE(log.ends_with(" not opened: it does not match the allowed link pattern\n")) << log;
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Policy, WebView2Navigation, ::testing::ValuesIn(cases::kNavigationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Downloads

std::string cancelled_line(const std::string& address, const std::string& why) {
    return "[Security] Download cancelled: " + log::address_for_log(address, shell::bridge::kAssetScheme) +
           " (" + why + ")\n";
}

struct SaveDialogs {
    std::vector<std::pair<std::wstring, fs::path>> asked;  // title, suggested file
    std::vector<HWND> owners;
    Result<std::optional<fs::path>> answer = std::optional<fs::path>();

    auto chooser() {
        return [this](HWND owner, const std::wstring& title, const fs::path& suggested) {
            asked.emplace_back(title, suggested);
            owners.push_back(owner);
            return answer;
        };
    }
};

// The server's page under the rule, its downloads saved through `dialogs`.
win32::WebViewHost server_page_host(SaveDialogs& dialogs) {
    win32::WebViewHost host;
    host.security.remote_access = cases::kRule;
    host.page_location = [] { return cases::kServerPage; };
    host.choose_save_path = dialogs.chooser();
    return host;
}

class WebView2Download : public WebView2PagePolicy,
                         public ::testing::WithParamInterface<cases::DownloadCase> {};

// The navigation that became the download carries its Referer, as the engine's request does.
// Allowed: the save dialog is asked with the engine's suggested file and its answer becomes the
// download's file. Refused: cancelled before any dialog, with the reason in one line. Either way
// the engine's own download bubble stays hidden.
TEST_P(WebView2Download, IsSavedWhereTheUserChoosesOrCancelledAsOnLinux) {
    const cases::DownloadCase& c = GetParam();
    SaveDialogs dialogs;
    const fs::path chosen = folder_.path() / L"chosen report.pdf";
    dialogs.answer = std::optional<fs::path>(chosen);
    win32::WebViewHost host = server_page_host(dialogs);
    host.page_location = [&] { return c.shown; };
    const auto [outcome, log] =
        download(std::move(host), standin::NavigationStart{widen(c.address), false, false, widen(c.referrer)},
                 c.address);
    EXPECT_TRUE(outcome.handled);
    if (c.why == nullptr) {
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_EQ(outcome.result_path, chosen.native());
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].first, L"Save download");
        EXPECT_EQ(dialogs.asked[0].second, fs::path(kEngineDefault));
        EXPECT_EQ(log, "");
    } else {
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_TRUE(dialogs.asked.empty());
        EXPECT_EQ(log, cancelled_line(c.address, c.why));
    }
}

INSTANTIATE_TEST_SUITE_P(Policy, WebView2Download, ::testing::ValuesIn(cases::kDownloadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What WebView2 alone tells: a frame's own navigation that became a download (WebKit refuses it
// at the response), and a download no navigation led to (a link with `download`), whose starter
// cannot be told.
TEST_F(WebView2PagePolicy, DownloadIsCancelledWhenAFrameNavigatedToItOrNoNavigationLedToIt) {
    const struct {
        const char* name;
        std::optional<standin::NavigationStart> before;
        std::string why;
    } checks[] = {
        {"frame",
         standin::NavigationStart{L"http://localhost:8001/file.zip", true, true,
                                  L"http://localhost:8001/files"},
         std::string(shell::policy::kStartedByAFrame)},
        {"no navigation", std::nullopt, "the document that started it cannot be told"},
    };
    for (const auto& check : checks) {
        SCOPED_TRACE(check.name);
        SaveDialogs dialogs;
        const auto [outcome, log] =
            download(server_page_host(dialogs), check.before, "http://localhost:8001/file.zip");
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_TRUE(outcome.handled);
        EXPECT_TRUE(dialogs.asked.empty());
        EXPECT_EQ(log, cancelled_line("http://localhost:8001/file.zip", check.why));
    }
}

// A save the user cancels cancels the download quietly; a dialog that cannot be shown says so.
TEST_F(WebView2PagePolicy, DownloadIsCancelledWhenTheSaveIsCancelledOrImpossible) {
    const struct {
        const char* name;
        Result<std::optional<fs::path>> answer;
        std::string log;
    } checks[] = {
        {"cancelled by the user", std::optional<fs::path>(), ""},
        {"no dialog", Error{"the dialog could not be created"},
         cancelled_line("http://localhost:8001/report.pdf", "the dialog could not be created")},
    };
    for (const auto& check : checks) {
        SCOPED_TRACE(check.name);
        SaveDialogs dialogs;
        dialogs.answer = check.answer;
        const auto [outcome, log] =
            download(server_page_host(dialogs),
                     standin::NavigationStart{L"http://localhost:8001/report.pdf", true, false,
                                              L"http://localhost:8001/files"},
                     "http://localhost:8001/report.pdf");
        EXPECT_EQ(dialogs.asked.size(), 1u);
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_TRUE(outcome.handled);
        EXPECT_EQ(log, check.log);
    }
}

// ---- Permissions

TEST_F(WebView2PagePolicy, EveryPermissionIsDenied) {
    auto view = start({});
    ASSERT_TRUE(view);
    for (const COREWEBVIEW2_PERMISSION_KIND kind :
         {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_KIND_CAMERA,
          COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
          COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ}) {
        EXPECT_EQ(standin::request_permission(kind), COREWEBVIEW2_PERMISSION_STATE_DENY) << kind;
    }
}

// ---- Script dialogs

// The view's secret, as its marking script holds it.
std::string secret_of_marking_script() {
    const std::string before = "const secret = \"";
    const auto& scripts = standin::document_scripts();
    for (auto script = scripts.rbegin(); script != scripts.rend(); ++script) {
        const std::size_t start = script->find(before);
        if (start == std::string::npos) continue;
        const std::size_t end = script->find('"', start + before.size());
        return script->substr(start + before.size(), end - start - before.size());
    }
    return {};
}

std::string with_secret(std::string text, const std::string& secret) {
    const std::string placeholder = cases::kSecret;
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
        text.replace(at, placeholder.size(), secret);
    return text;
}

// The dialog as the user saw it, read from its window.
struct SeenDialog {
    std::string title;
    std::string text;
    bool cancel_button = false;
    bool text_field = false;
    HWND owner = nullptr;
    bool owner_enabled = true;  // false while a modal dialog shows over it
};

// Finds the dialog the view shows on this thread, reads it and answers it: OK (typing `typed` in
// a text field) or Cancel. A thread timer runs inside the dialog's own modal loop.
class DialogAnswerer {
public:
    explicit DialogAnswerer(bool ok, std::wstring typed = L"typed") {
        current_ = this;
        ok_ = ok;
        typed_ = std::move(typed);
        timer_ = ::SetTimer(nullptr, 0, 10, &DialogAnswerer::look);
    }
    ~DialogAnswerer() {
        ::KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    const std::vector<SeenDialog>& seen() const { return seen_; }

private:
    static std::string text_of(HWND window) {
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
        text.resize(
            static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
        std::string utf8 = narrow(text);
        for (std::size_t at = utf8.find("\r\n"); at != std::string::npos; at = utf8.find("\r\n", at))
            utf8.erase(at, 1);
        return utf8;
    }
    static std::wstring class_of(HWND window) {
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        return name;
    }
    static void CALLBACK look(HWND, UINT, UINT_PTR, DWORD) {
        if (current_ == nullptr) return;
        HWND dialog = nullptr;
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND window, LPARAM found) -> BOOL {
                if (class_of(window) != L"#32770" || ::IsWindowVisible(window) == FALSE) return TRUE;
                *reinterpret_cast<HWND*>(found) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&dialog));
        if (dialog == nullptr) return;
        SeenDialog seen;
        seen.title = text_of(dialog);
        seen.owner = ::GetWindow(dialog, GW_OWNER);
        seen.owner_enabled = seen.owner != nullptr && ::IsWindowEnabled(seen.owner) != FALSE;
        for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            const std::wstring kind = class_of(child);
            if (::lstrcmpiW(kind.c_str(), L"Static") == 0) seen.text = text_of(child);
            if (::lstrcmpiW(kind.c_str(), L"Edit") == 0) {
                seen.text_field = true;
                ::SetWindowTextW(child, current_->typed_.c_str());
            }
            if (::lstrcmpiW(kind.c_str(), L"Button") == 0 && ::GetDlgCtrlID(child) == IDCANCEL)
                seen.cancel_button = true;
        }
        current_->seen_.push_back(seen);
        ::PostMessageW(dialog, WM_COMMAND, current_->ok_ ? IDOK : IDCANCEL, 0);
    }

    static inline DialogAnswerer* current_ = nullptr;
    bool ok_ = true;
    std::wstring typed_;
    UINT_PTR timer_ = 0;
    std::vector<SeenDialog> seen_;
};

COREWEBVIEW2_SCRIPT_DIALOG_KIND engine_kind(shell::policy::ScriptDialogKind kind) {
    switch (kind) {
        case shell::policy::ScriptDialogKind::Alert:
            return COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
        case shell::policy::ScriptDialogKind::Confirm:
            return COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM;
        case shell::policy::ScriptDialogKind::Prompt:
            return COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT;
        case shell::policy::ScriptDialogKind::LeavePage:
            return COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD;
    }
    return COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
}

win32::WebViewHost dialog_host(bool admitted, bool unloading) {
    win32::WebViewHost host;
    host.application_title = cases::kApplication;
    host.security.remote_access = cases::kRule;
    // The same page, in a window the rule names or in one it does not.
    host.page_location = [admitted] {
        return cases::page(admitted ? "main" : "tools", cases::kView, "http", "localhost");
    };
    host.page_unloading = [unloading] { return unloading; };
    return host;
}

TEST_F(WebView2PagePolicy, TurnsTheEnginesDialogsOffAndMarksEveryDialogWithAFreshSecret) {
    const std::size_t from = standin::journal().size();
    const std::size_t scripts_from = standin::document_scripts().size();
    auto first = start({});
    ASSERT_TRUE(first);
    const std::string secret = secret_of_marking_script();
    auto second = start({});
    ASSERT_TRUE(second);
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_NE(secret_of_marking_script(), secret) << "each view has a secret of its own";
    const std::vector<std::string> lines(standin::journal().begin() + static_cast<std::ptrdiff_t>(from),
                                         standin::journal().end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "settings AreDefaultScriptDialogsEnabled 0"), 2);
    const auto& scripts = standin::document_scripts();
    EXPECT_EQ(std::count_if(scripts.begin() + static_cast<std::ptrdiff_t>(scripts_from), scripts.end(),
                            [](const std::string& script) { return script.find("const secret = \"") != std::string::npos; }),
              2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "add_ScriptDialogOpening"), 2);
}

class WebView2ScriptDialog : public WebView2PagePolicy,
                             public ::testing::WithParamInterface<cases::DialogCase> {};

// The native dialog shows the title, message and buttons the policy decided (the admitted page
// as the application, anything else as its origin, a forged mark as the view's); OK answers the
// page (a prompt with the text typed). Closing the window answers a leave-page question at once.
TEST_P(WebView2ScriptDialog, IsTitledForWhoAsksAndAnswersThePage) {
    const cases::DialogCase& c = GetParam();
    auto view = start(dialog_host(c.page_admitted, c.page_unloading));
    ASSERT_TRUE(view);
    const std::string secret = secret_of_marking_script();
    ASSERT_FALSE(secret.empty());
    DialogAnswerer answerer(true);
    const standin::ScriptDialogOutcome outcome = standin::open_script_dialog(
        {engine_kind(c.kind), widen(cases::kView), widen(with_secret(c.message, secret)), L"default"});
    EXPECT_TRUE(outcome.accepted);
    if (c.answered_at_once) {
        EXPECT_TRUE(answerer.seen().empty());
        return;
    }
    ASSERT_EQ(answerer.seen().size(), 1u);
    const SeenDialog& seen = answerer.seen()[0];
    EXPECT_EQ(seen.title, c.title);
    EXPECT_EQ(seen.text, with_secret(c.shown, secret));
    EXPECT_EQ(seen.cancel_button, c.question);
    EXPECT_EQ(seen.text_field, c.text_field);
    EXPECT_EQ(outcome.result_text, c.text_field ? std::optional<std::wstring>(L"typed") : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Policy, WebView2ScriptDialog, ::testing::ValuesIn(cases::kDialogCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Cancel gives the page false for a confirm and null for a prompt: no Accept, no text; a
// prompt's field starts with the page's default text.
TEST_F(WebView2PagePolicy, ScriptDialogCancelledLeavesThePageUnanswered) {
    auto view = start(dialog_host(true, false));
    ASSERT_TRUE(view);
    const std::string secret = secret_of_marking_script();
    for (const auto kind :
         {COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT}) {
        DialogAnswerer answerer(false);
        const standin::ScriptDialogOutcome outcome = standin::open_script_dialog(
            {kind, widen(cases::kView), widen(secret + "top http://localhost:8001\nSure?"), L"default"});
        EXPECT_EQ(answerer.seen().size(), 1u) << kind;
        EXPECT_FALSE(outcome.accepted) << kind;
        EXPECT_FALSE(outcome.result_text.has_value()) << kind;
    }
}

// A window of the test's own for the view to live in.
class ParentWindow {
public:
    ParentWindow()
        : hwnd_(::CreateWindowExW(0, L"STATIC", L"Orvanta policy parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr)) {}
    ~ParentWindow() {
        if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
    }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_;
};

// The script dialog and the save dialog belong to the view's window: the script dialog is owned
// by it and disables it while it shows; the save chooser is given it as its owner.
TEST_F(WebView2PagePolicy, DialogsAreModalToTheViewsWindow) {
    ParentWindow parent;
    ASSERT_NE(parent.get(), nullptr);
    SaveDialogs dialogs;
    win32::WebViewHost host = dialog_host(true, false);
    host.choose_save_path = dialogs.chooser();
    auto view = start(std::move(host), parent.get());
    ASSERT_TRUE(view);
    DialogAnswerer answerer(true);
    standin::open_script_dialog({COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, widen(cases::kView), L"Hello", L""});
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].owner, parent.get());
    EXPECT_FALSE(answerer.seen()[0].owner_enabled);
    EXPECT_TRUE(::IsWindowEnabled(parent.get())) << "enabled again once answered";

    standin::navigate({L"http://localhost:8001/report.pdf", true, false, L"http://localhost:8001/files"});
    standin::start_download(L"http://localhost:8001/report.pdf", kEngineDefault);
    EXPECT_EQ(dialogs.owners, std::vector<HWND>{parent.get()});
}

}  // namespace
}  // namespace orvanta::wintest
