// SPDX-License-Identifier: MIT
// A stand-in for the WebView2 engine, compiled against the SDK's own WebView2.h: an environment,
// its controller, the web view and its settings, given to the web view in place of the loader's
// entry point (webview2::set_environment_entry_point). It answers at once, writes one journal line
// for each thing the web view asks of it, and can raise the events a page would raise. Main
// thread only, as the engine's objects are.
#pragma once

#include <WebView2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::wintest::standin {

// For a program that loads the stand-in as its WebView2Loader.dll: the journal goes to
// `journal_file` too, each view's lines naming its window ("[<HWND in hex>] Navigate ..."),
// ExecuteScript lines with their script, and every load commits later, from the thread's messages,
// as the engine's do.
void serve_a_program(const std::filesystem::path& journal_file);

// What the web view asked, in order ("put_Bounds 0 0 300 200", "settings AreDevToolsEnabled 0").
std::vector<std::string>& journal();

// True when `line` is in the journal.
bool journal_has(const std::string& line);

// The entry point to give set_environment_entry_point: creates the stand-in's environment (its
// first line names the user-data folder it was given) and answers the completion handler at once.
HRESULT STDAPICALLTYPE
create_environment(PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);

// What the web view answered to a resource request.
struct Response {
    int status = 0;
    std::string reason;
    std::string headers;  // as given: "Name: value" lines, CRLF between them
    std::string body;
};

// Raises WebResourceRequested for `address` on the web view made last, as the engine does for an
// address that matches one of the view's filters (the test checks those in the journal). Nothing
// when no response was put.
std::optional<Response> request_resource(const std::wstring& address);

// The scripts the web view gave for every document (AddScriptToExecuteOnDocumentCreated), and the
// ones it ran (ExecuteScript), in order; what each ExecuteScript answers (JSON, "null" at first).
std::vector<std::string>& document_scripts();
std::vector<std::string>& scripts_run();
std::wstring& script_result();

// The documents the web view showed from a string (NavigateToString), in order.
std::vector<std::string>& documents_shown();

// The strings the web view posted to its page (PostWebMessageAsString), in order.
std::vector<std::string>& posted_messages();

// On the web view made last, as the engine raises them (each false when there is none):
// a new document committed at `address` (SourceChanged as a new document, then ContentLoading);
bool commit(const std::wstring& address, bool error_page = false);
// a navigation within the document (history.pushState): SourceChanged, not a new document;
bool move_within_document(const std::wstring& address);
// the top document at `source` posted `text` (nullopt: a message that is no string);
bool post_message(const std::wstring& source, const std::optional<std::wstring>& text);
// a process behind the page failed.
bool fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED);
// The browser process ended: every view alive and open hears it (ProcessFailed), and is closed
// from then on (what it is asked then is refused, with a journal line "closed view asked to ...").
bool end_browser_process();
// A key typed while the page has the focus, as the engine shows it to the controller made last
// (AcceleratorKeyPressed) before the page: whether the handlers took it from the page (Handled);
// nullopt when there is no controller.
struct KeyPress {
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    UINT virtual_key = 0;
    bool repeat = false;  // held down since an earlier event
};
std::optional<bool> press_key(const KeyPress& key);
// How many handlers of those events the web view made last has registered.
std::size_t listeners();

// The page policy's events, raised on the web view made last. Each returns what the view's
// handlers answered; an event whose handler took a deferral is answered once it is completed
// (the thread's messages are dispatched until then).

// A navigation (NavigationStarting, or FrameNavigationStarting for a frame's): true when cancelled.
struct NavigationStart {
    std::wstring address;
    bool by_user = false;
    bool frame = false;
    std::wstring referrer;  // the request's Referer header; empty for none
};
bool navigate(const NavigationStart& start);

struct NewWindowOutcome {
    bool handled = false;
    bool window_given = false;  // the view gave the engine a web view of its own to open it in
};
NewWindowOutcome request_new_window(const std::wstring& address, bool by_user);

COREWEBVIEW2_PERMISSION_STATE request_permission(COREWEBVIEW2_PERMISSION_KIND kind);

struct ScriptDialog {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    std::wstring asker;  // the asking document's address
    std::wstring message;
    std::wstring default_text;
};
struct ScriptDialogOutcome {
    bool accepted = false;
    std::optional<std::wstring> result_text;
};
ScriptDialogOutcome open_script_dialog(const ScriptDialog& dialog);

struct DownloadOutcome {
    bool cancelled = false;
    bool handled = false;      // the engine's own download bubble is not shown
    std::wstring result_path;  // as the engine was left with it (it offers `default_path`)
};
DownloadOutcome start_download(const std::wstring& address, const std::wstring& default_path);


}  // namespace orvanta::wintest::standin
