// SPDX-License-Identifier: MIT
// The WebView2 web view's start in this process, with stand-in entry points in place of the
// loader's: what the environment is asked for (no browser folder, the user data under
// %LOCALAPPDATA%\<application>), failures answered at once or later through the thread's messages,
// each returned as the window's error and kept for the user's message box, whose texts are here.
#include <gtest/gtest.h>

#include <optional>

#include "shell/win32/engine_start.hpp"
#include "shell/win32/web_view.hpp"
#include "shell/win32/webview2_loader.hpp"
#include "support.hpp"

namespace orvanta::wintest {
namespace {

namespace win32 = shell::win32;
namespace webview2 = shell::win32::webview2;

// Keeps what an entry point was given. The folder name is copied and the two other pointers are
// reduced to flags, so the test can read the record after the call has returned.
struct EnvironmentCall {
    bool browser_folder_given = false;
    std::wstring user_data_folder;
    bool options_given = false;
};
// Empty until an entry point runs. The test resets it for each case, so a record left by an
// earlier case cannot satisfy the checks.
std::optional<EnvironmentCall> last_call;
// Read when the timer fires, not when answers_later is called, so it must be set before the start
// and left alone until the answer has come.
HRESULT answer_later = S_OK;
// Owns one reference while it is not null. There is a single slot, so only one answer can be
// outstanding at a time.
ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* pending = nullptr;

// A null user data folder is recorded as an empty string, because a std::wstring cannot be built
// from a null pointer.
void record(PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options) {
    last_call = EnvironmentCall{browser_folder != nullptr, user_data_folder ? user_data_folder : L"",
                                options != nullptr};
}

// The failure travels in the return value alone: the completion handler is neither kept nor
// invoked.
HRESULT STDAPICALLTYPE refuses_at_once(PCWSTR browser_folder, PCWSTR user_data_folder,
                                       ICoreWebView2EnvironmentOptions* options,
                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
    record(browser_folder, user_data_folder, options);
    return E_ACCESSDENIED;
}

// As the loader does once it has looked for the runtime: the answer comes through the calling
// thread's messages, after the call has returned.
HRESULT STDAPICALLTYPE answers_later(PCWSTR browser_folder, PCWSTR user_data_folder,
                                     ICoreWebView2EnvironmentOptions* options,
                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
    record(browser_folder, user_data_folder, options);
    // The handler is invoked after this function has returned, so it needs a reference of its own;
    // the timer callback releases it.
    completed->AddRef();
    // A timer callback has no parameter for user data and its lambda can capture nothing, so the
    // handler reaches it through this variable. The timer would repeat, hence the callback kills
    // it first.
    pending = completed;
    ::SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR timer, DWORD) {
        ::KillTimer(nullptr, timer);
        // The slot is emptied before Invoke, so a callback running while messages are dispatched
        // inside Invoke would find null and return.
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler = std::exchange(pending, nullptr);
        if (handler == nullptr) return;
        handler->Invoke(answer_later, nullptr);
        handler->Release();
    });
    // Success here means only that the request was accepted. The result comes once the thread
    // dispatches its messages, so the caller has to pump them to get it.
    return S_OK;
}

// One way for the start to fail. `failure` is the code expected at the end of the error text,
// whichever way it arrived; `later` plays no part for refuses_at_once, whose row leaves it at
// S_OK.
struct StartCase {
    const char* name;
    webview2::CreateEnvironmentFunction entry;
    HRESULT later;  // what answers_later answers
    HRESULT failure;
    bool runtime_missing;
    std::string error_starts;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StartCase; failures then show the case's name.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class WebView2Start : public ::testing::TestWithParam<StartCase> {};

TEST_P(WebView2Start, AFailureIsTheWindowsErrorAndIsKeptForTheUser) {
    const StartCase& c = GetParam();
    TempFolder local(L"-local");
    // Declared after the folder, so it is destroyed before it.
    ScopedVariable variable(L"LOCALAPPDATA", local.path().native());
    // The name is given as narrow text and compared below as wide text, so the accented letters
    // exercise the conversion.
    win32::set_engine_data_folder_name("Orvanta \u00E9t\u00E9");
    answer_later = c.later;
    last_call.reset();
    webview2::set_environment_entry_point(c.entry);
    auto view = win32::create_web_view(nullptr, RECT{0, 0, 100, 100}, win32::WebViewHost{});
    webview2::set_environment_entry_point(nullptr);

    ASSERT_FALSE(view.ok());
    char code[32];
    // For example E_ACCESSDENIED gives "(HRESULT 0x80070005)", 20 characters and the terminator,
    // which fits the buffer. The cast matches %lX, as HRESULT is a signed long.
    std::snprintf(code, sizeof code, "(HRESULT 0x%08lX)", static_cast<unsigned long>(c.failure));
    EXPECT_TRUE(view.error().starts_with(c.error_starts)) << view.error();
    EXPECT_TRUE(view.error().ends_with(code)) << view.error();
    const std::optional<win32::EngineStartFailure> failure = win32::engine_start_failure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->runtime_missing, c.runtime_missing);
    EXPECT_FALSE(failure->engine_text.empty());
    EXPECT_NE(view.error().find(failure->engine_text), std::string::npos);

    ASSERT_TRUE(last_call.has_value());
    EXPECT_FALSE(last_call->browser_folder_given) << "the installed runtime, not a folder of ours";
    EXPECT_EQ(last_call->user_data_folder, (local.path() / L"Orvanta \u00E9t\u00E9").native());
    EXPECT_TRUE(last_call->options_given) << "the shell's schemes are registered with the environment";
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Engine, WebView2Start,
    ::testing::Values(StartCase{"RefusedAtOnce", refuses_at_once, S_OK, E_ACCESSDENIED, false,
                                "the WebView2 environment could not be created: "},
                      StartCase{"RuntimeMissingAnsweredLater", answers_later,
                                HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                                HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), true,
                                "the Microsoft Edge WebView2 runtime is not installed: "},
                      StartCase{"FailedLater", answers_later, E_FAIL, E_FAIL, false,
                                "the WebView2 environment could not be created: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a stand-in the loader is looked for beside the running program only; there is none
// beside this test, so the error names that full path.
TEST(WebView2Loader, IsTakenFromTheProgramsOwnFolderOnly) {
    const Result<fs::path> path = webview2::loader_path();
    ASSERT_TRUE(path.ok()) << path.error();
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(path.value(), fs::path(self).parent_path() / L"WebView2Loader.dll");
    // Depends on no entry point being set, which is why the start test puts it back to null.
    const auto entry = webview2::environment_entry_point();
    ASSERT_FALSE(entry.ok());
    // The system's reason after the last colon is left out of the comparison.
    EXPECT_TRUE(entry.error().starts_with("cannot load " + platform::path_to_utf8(path.value()) + ": "))
        << entry.error();
}

// `failure` holds the missing-runtime flag, then the engine's text in UTF-8; `expected` is the
// whole wide message.
struct TextCase {
    const char* name;
    const char* language;
    win32::EngineStartFailure failure;
    std::wstring expected;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class EngineStartFailureText : public ::testing::TestWithParam<TextCase> {};

TEST_P(EngineStartFailureText, IsInTheInterfaceLanguage) {
    EXPECT_EQ(win32::engine_start_failure_text(GetParam().failure, GetParam().language), GetParam().expected);
}

// The engine's text ends up with exactly one full stop: "Accès refusé." keeps its own, while
// "Unspecified error" gains one. With the runtime missing the engine's text is empty and a fixed
// sentence takes its place. "de" yields the same message as "fr".
INSTANTIATE_TEST_SUITE_P(
    Texts, EngineStartFailureText,
    ::testing::Values(
        TextCase{
            "MissingFrench",
            "fr",
            {true, ""},
            L"Orvanta ne peut pas afficher son interface : le composant Microsoft Edge WebView2 n'est pas "
            L"install\u00E9 sur cet ordinateur. Installez \u00AB Microsoft Edge WebView2 Runtime \u00BB, "
            L"puis "
            L"relancez Orvanta."},
        TextCase{
            "MissingEnglish",
            "en",
            {true, ""},
            L"Orvanta cannot show its interface: the Microsoft Edge WebView2 component is not installed on "
            L"this computer. Install \"Microsoft Edge WebView2 Runtime\", then start Orvanta again."},
        TextCase{"EngineTextFrench",
                 "fr",
                 {false, "Acc\xC3\xA8s refus\xC3\xA9."},
                 L"Orvanta ne peut pas afficher son interface : Acc\u00E8s refus\u00E9. Installez \u00AB "
                 L"Microsoft "
                 L"Edge WebView2 Runtime \u00BB, puis relancez Orvanta."},
        TextCase{"EngineTextEnglish",
                 "en",
                 {false, "Unspecified error"},
                 L"Orvanta cannot show its interface: Unspecified error. Install \"Microsoft Edge WebView2 "
                 L"Runtime\", then start Orvanta again."},
        TextCase{
            "OtherLanguagesAreFrench",
            "de",
            {true, ""},
            L"Orvanta ne peut pas afficher son interface : le composant Microsoft Edge WebView2 n'est pas "
            L"install\u00E9 sur cet ordinateur. Installez \u00AB Microsoft Edge WebView2 Runtime \u00BB, "
            L"puis "
            L"relancez Orvanta."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta::wintest
