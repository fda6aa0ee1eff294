// SPDX-License-Identifier: MIT
#include "webview2_standin_engine.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/windows/win32.hpp"
#include "shell/win32/webview2_completion.hpp"
#include "webview2_unimplemented.hpp"

namespace orvanta::wintest::standin {

namespace {

// IUnknown for a stand-in object answering the interfaces `Base` derives from (`iids`).
template <class Base>
class Counted : public Base {
public:
    // `iids` lists each interface answered besides IUnknown, which QueryInterface matches by
    // itself. The count starts at one, so the code that writes `new` owns a reference and has to
    // Release it.
    explicit Counted(std::vector<IID> iids) : iids_(std::move(iids)) {}
    // Virtual because Release deletes through this template's type, while the derived classes own
    // strings, handlers and references that their destructors must let go.
    virtual ~Counted() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
        if (out == nullptr) return E_POINTER;
        const bool known =
            IsEqualIID(asked, IID_IUnknown) ||
            std::any_of(iids_.begin(), iids_.end(), [&](const IID& iid) { return IsEqualIID(asked, iid); });
        if (!known) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<Base*>(this);
        // One pointer serves each listed interface because they form a single inheritance chain,
        // as Settings3, Settings2 and Settings do. An interface outside that chain would need a
        // cast of its own. The reference added here belongs to the caller.
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because `delete this` ends the life of `references_`,
        // so the member can't be read for the return value.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::vector<IID> iids_;
    std::atomic<ULONG> references_{1};
};

// Where a program's stand-in (serve_a_program) writes its journal too; nullptr in a test process.
std::FILE* program_journal = nullptr;

// The in-memory journal gets the line in either mode. With a program journal open, the line is
// also flushed at once, so another process can read it while this one runs and it survives an
// abrupt end.
void write(const std::string& line) {
    journal().push_back(line);
    if (program_journal == nullptr) return;
    std::fputs((line + "\n").c_str(), program_journal);
    std::fflush(program_journal);
}

// In a program's journal, the lines of a window's view name the window ("[00000000000A0042] ...").
std::string tag_of(HWND parent) {
    // In a test process the tag is empty, so a line there reads plainly "Close" with no window
    // handle in front.
    if (program_journal == nullptr) return {};
    // The text takes 19 characters: two brackets, 16 hexadecimal digits and a space. With the
    // terminator that is 20 of the 40 bytes.
    char tag[40];
    std::snprintf(tag, sizeof tag, "[%016llX] ", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(parent)));
    return tag;
}

}  // namespace

// Holds the HTML of each accepted NavigateToString call, oldest first. The list is shared by all
// views and nothing here clears it, so a caller that wants a fresh start empties it through the
// reference.
std::vector<std::string>& documents_shown() {
    static std::vector<std::string> documents;
    return documents;
}

namespace {

// Turns a setting into its journal line: "IsStatusBarEnabled" with FALSE gives "settings
// IsStatusBarEnabled 0". Any nonzero BOOL prints as 1.
std::string flag(const char* name, BOOL value) {
    return std::string("settings ") + name + (value ? " 1" : " 0");
}

// The setters journal the value and keep nothing, so the journal is the one place where a setting
// can be checked. These lines carry no window tag, even in a program.
class Settings final : public Counted<UnimplementedSettings3> {
public:
    Settings()
        : Counted({IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3}) {}

    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
        return note("AreDevToolsEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
        return note("IsStatusBarEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
        return note("AreDefaultContextMenusEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
        return note("AreBrowserAcceleratorKeysEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override {
        return note("AreDefaultScriptDialogsEnabled", value);
    }

private:
    static HRESULT note(const char* name, BOOL value) {
        write(flag(name, value));
        return S_OK;
    }
};

// Carries a finished Response by value. Environment::CreateWebResourceResponse has already drained
// the content stream by then, so the stream isn't needed afterwards.
class ResourceResponse final : public Counted<UnimplementedWebResourceResponse> {
public:
    explicit ResourceResponse(Response made)
        : Counted({IID_ICoreWebView2WebResourceResponse}), made_(std::move(made)) {}
    const Response& made() const { return made_; }

private:
    Response made_;
};

class ResourceRequest final : public Counted<UnimplementedWebResourceRequest> {
public:
    explicit ResourceRequest(std::wstring address)
        : Counted({IID_ICoreWebView2WebResourceRequest}), address_(std::move(address)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        // The size counts the terminator: a two-character address takes 3 * 2 = 6 bytes. The block
        // comes from the COM task allocator, so the caller frees it with CoTaskMemFree.
        const std::size_t bytes = (address_.size() + 1) * sizeof(wchar_t);
        *uri = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
        std::memcpy(*uri, address_.c_str(), bytes);
        return S_OK;
    }

private:
    std::wstring address_;
};

// Carries one request to the handlers and their answer back. It owns the request it creates and
// holds a reference to whatever response was set last; View::request reads that response once the
// handlers have run.
class ResourceRequested final : public Counted<UnimplementedWebResourceRequestedEventArgs> {
public:
    explicit ResourceRequested(std::wstring address)
        : Counted({IID_ICoreWebView2WebResourceRequestedEventArgs}),
          request_(new ResourceRequest(std::move(address))) {}
    ~ResourceRequested() override {
        // Gives back the reference from `new`. A handler that kept its own from get_Request can go
        // on using the request after these arguments are gone.
        request_->Release();
        if (response_ != nullptr) response_->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        request_->AddRef();
        *request = request_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        // The new response is retained before the old one is released, so setting the same
        // response twice can't destroy it in between. Null takes the answer back.
        if (response != nullptr) response->AddRef();
        if (response_ != nullptr) response_->Release();
        response_ = response;
        return S_OK;
    }
    // Each request is reported as a document, whatever its address, so a handler that branches on
    // the context takes its document branch here.
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    }
    // The stand-in's own responses only: the view has no other way to make one.
    std::optional<Response> response() const {
        // No value means that no handler answered. Otherwise the Response is copied out, and the
        // cast holds because CreateWebResourceResponse makes a ResourceResponse. An object of
        // another class passed to put_Response would break it.
        if (response_ == nullptr) return std::nullopt;
        return static_cast<ResourceResponse*>(response_)->made();
    }

private:
    ResourceRequest* request_;
    ICoreWebView2WebResourceResponse* response_ = nullptr;
};


// A text the engine allocates for its caller.
HRESULT give_text(const std::wstring& text, LPWSTR* out) {
    // Room for the terminator is included, so an empty text still yields a one-character block and
    // not null. The caller owns the block and frees it with CoTaskMemFree.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

// The page policy's events: their arguments, and a deferral that says when it is completed.
class Deferral final : public Counted<UnimplementedDeferral> {
public:
    // Binds to the flag inside the arguments without holding a reference to them. The code raising
    // the event therefore keeps its own reference to the arguments until the wait is over.
    explicit Deferral(bool& completed) : Counted({IID_ICoreWebView2Deferral}), completed_(completed) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        completed_ = true;
        return S_OK;
    }

private:
    bool& completed_;  // the arguments', which outlive the deferral the handler holds
};

// What deferrable arguments share: a deferral taken is waited for (the engine's message loop
// runs meanwhile) before the outcome is read.
class Deferrable {
public:
    // The caller receives the deferral's first reference and releases it. Deferrals taken from the
    // same arguments share one flag, so the first Complete ends the wait for all of them.
    HRESULT take(ICoreWebView2Deferral** deferral) {
        taken_ = true;
        *deferral = new Deferral(completed_);
        return S_OK;
    }
    // Call this after raising the event and before reading the outcome. Without a deferral it
    // returns at once; with one, it pumps messages until Complete has set the flag, which is how a
    // handler can decide after its Invoke has returned.
    void settle() const {
        if (taken_) shell::win32::webview2::pump_until([this] { return completed_; });
    }

private:
    bool taken_ = false;
    bool completed_ = false;
};

class RequestHeaders final : public Counted<UnimplementedHttpRequestHeaders> {
public:
    explicit RequestHeaders(std::wstring referrer)
        : Counted({IID_ICoreWebView2HttpRequestHeaders}), referrer_(std::move(referrer)) {}
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        // The comparison ignores case, so "referer" matches too. Any other header, or an empty
        // referrer, fails with the not-found code and leaves `value` untouched.
        if (referrer_.empty() || ::lstrcmpiW(name, L"Referer") != 0)
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return give_text(referrer_, value);
    }

private:
    std::wstring referrer_;
};

// Shows a NavigationStart to the handlers and collects their verdict in `cancelled`, which
// View::navigate reads after the event. It works on its own copy of the start.
class NavigationStartingArgs final : public Counted<UnimplementedNavigationStartingEventArgs> {
public:
    explicit NavigationStartingArgs(const NavigationStart& start)
        : Counted({IID_ICoreWebView2NavigationStartingEventArgs}), start_(start) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_text(start_.address, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* by_user) override {
        *by_user = start_.by_user ? TRUE : FALSE;
        return S_OK;
    }
    // Each call makes a new headers object whose first reference passes to the caller; these
    // arguments keep none.
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
        *headers = new RequestHeaders(start_.referrer);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        // The last call wins: a handler that passes FALSE undoes a cancel set by an earlier one.
        // Any nonzero BOOL counts as a cancel.
        cancelled = cancel != FALSE;
        return S_OK;
    }
    bool cancelled = false;

private:
    NavigationStart start_;
};

// Collects what the handlers decide about a new window in the public `outcome`, which
// View::request_new_window copies before releasing the arguments.
class NewWindowRequestedArgs final : public Counted<UnimplementedNewWindowRequestedEventArgs> {
public:
    NewWindowRequestedArgs(std::wstring address, bool by_user)
        : Counted({IID_ICoreWebView2NewWindowRequestedEventArgs}),
          address_(std::move(address)),
          by_user_(by_user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_text(address_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* by_user) override {
        *by_user = by_user_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        outcome.handled = handled != FALSE;
        return S_OK;
    }
    // Records that a window was supplied and nothing more. The view passed in is neither kept nor
    // retained.
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
        outcome.window_given = true;
        return S_OK;
    }
    NewWindowOutcome outcome;

private:
    std::wstring address_;
    bool by_user_;
};

// Lets handlers read a permission request and set its state. The address is fixed and the request
// counts as made by the user, so the kind is the one thing that varies between requests.
class PermissionRequestedArgs final : public Counted<UnimplementedPermissionRequestedEventArgs> {
public:
    explicit PermissionRequestedArgs(COREWEBVIEW2_PERMISSION_KIND kind)
        : Counted({IID_ICoreWebView2PermissionRequestedEventArgs}), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        return give_text(L"http://localhost:8001/", uri);
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* by_user) override {
        *by_user = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
        *state = state_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
        state_ = state;
        return S_OK;
    }
    COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

private:
    COREWEBVIEW2_PERMISSION_KIND kind_;
    // Stays at the default unless a handler calls put_State, so a result of DEFAULT means that the
    // handlers left the decision to the engine or chose the default themselves.
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// Carries a page's dialog to the handlers and gathers their answer, possibly late through a
// deferral. Such a deferral refers to a flag stored in this object, so open_script_dialog holds
// its reference until settle returns.
class ScriptDialogOpeningArgs final : public Counted<UnimplementedScriptDialogOpeningEventArgs>,
                                      public Deferrable {
public:
    explicit ScriptDialogOpeningArgs(const ScriptDialog& dialog)
        : Counted({IID_ICoreWebView2ScriptDialogOpeningEventArgs}), dialog_(dialog) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_text(dialog_.asker, uri); }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) override {
        *kind = dialog_.kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override {
        return give_text(dialog_.message, message);
    }
    HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override {
        return give_text(dialog_.default_text, text);
    }
    // Accepting and setting a result text are recorded separately: a text given without Accept
    // still shows in the outcome, with `accepted` left as it was.
    HRESULT STDMETHODCALLTYPE Accept() override {
        outcome.accepted = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
        outcome.result_text = text;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        return take(deferral);
    }
    ScriptDialogOutcome outcome;

private:
    ScriptDialog dialog_;
};

class DownloadOperation final : public Counted<UnimplementedDownloadOperation> {
public:
    explicit DownloadOperation(std::wstring address)
        : Counted({IID_ICoreWebView2DownloadOperation}), address_(std::move(address)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_text(address_, uri); }

private:
    std::wstring address_;
};

// Carries a download to the handlers. `outcome` is both what the getters answer from and what the
// test receives, so a handler that runs later sees the path an earlier one set.
class DownloadStartingArgs final : public Counted<UnimplementedDownloadStartingEventArgs>, public Deferrable {
public:
    DownloadStartingArgs(const std::wstring& address, std::wstring default_path)
        : Counted({IID_ICoreWebView2DownloadStartingEventArgs}), operation_(new DownloadOperation(address)) {
        // Seeding the outcome with the proposed path makes get_ResultFilePath answer it from the
        // start, and leaves it in the result when no handler chooses another.
        outcome.result_path = std::move(default_path);
    }
    // Drops the reference from `new`. A handler that kept the operation from get_DownloadOperation
    // still holds a live object.
    ~DownloadStartingArgs() override { operation_->Release(); }
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
        operation_->AddRef();
        *operation = operation_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        outcome.cancelled = cancel != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
        return give_text(outcome.result_path, path);
    }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
        outcome.result_path = path;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        outcome.handled = handled != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        return take(deferral);
    }
    DownloadOutcome outcome;

private:
    DownloadOperation* operation_;
};



// Stands for one message from the page. A missing `text_` models a message that isn't a string,
// which is a different case from an empty string.
class MessageReceived final : public Counted<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageReceived(std::wstring source, std::optional<std::wstring> text)
        : Counted({IID_ICoreWebView2WebMessageReceivedEventArgs}), source_(std::move(source)), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        return give_text(source_, source);
    }
    // The JSON is a fixed placeholder that shows just the kind of message: a quoted string or an
    // empty object. The actual text comes from TryGetWebMessageAsString.
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        return give_text(text_ ? L"\"...\"" : L"{}", json);
    }
    // The out pointer is cleared first, so a caller that frees it after the failure below frees
    // null and not a stale value.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        *text = nullptr;
        if (!text_) return E_INVALIDARG;  // as the engine answers for a message that is no string
        return give_text(*text_, text);
    }

private:
    std::wstring source_;
    std::optional<std::wstring> text_;
};

class ContentLoadingArgs final : public Counted<ICoreWebView2ContentLoadingEventArgs> {
public:
    explicit ContentLoadingArgs(bool error_page)
        : Counted({IID_ICoreWebView2ContentLoadingEventArgs}), error_page_(error_page) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error_page) override {
        *error_page = error_page_;
        return S_OK;
    }
    // The id is the same for each load, so a handler can't use it to tell one navigation from
    // another.
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = 1;
        return S_OK;
    }

private:
    bool error_page_;
};

// Describes one key event to the handlers and notes whether one of them claimed it.
// Controller::press returns that note as its answer.
class KeyPressedArgs final : public Counted<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    explicit KeyPressedArgs(const KeyPress& key) : Counted({IID_ICoreWebView2AcceleratorKeyPressedEventArgs}), key_(key) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
        *kind = key_.kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
        *key = key_.virtual_key;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
        *lparam = 0;
        return S_OK;
    }
    // Starts from zeros, so the fields not set here, such as the scan code, read as 0. A repeated
    // key-down gives a repeat count of 1, WasKeyDown 1 and IsKeyReleased 0.
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
        *status = COREWEBVIEW2_PHYSICAL_KEY_STATUS{};
        status->RepeatCount = 1;
        status->WasKeyDown = key_.repeat;
        status->IsKeyReleased = key_.kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP ||
                                key_.kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        *handled = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled != FALSE;
        return S_OK;
    }
    bool handled() const { return handled_; }

private:
    KeyPress key_;
    bool handled_ = false;
};

// Tells the handlers whether the address changed with a new document, as View::commit reports, or
// inside the current one, as move_within_document does.
class SourceChangedArgs final : public Counted<ICoreWebView2SourceChangedEventArgs> {
public:
    explicit SourceChangedArgs(bool new_document)
        : Counted({IID_ICoreWebView2SourceChangedEventArgs}), new_document_(new_document) {}
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* new_document) override {
        *new_document = new_document_;
        return S_OK;
    }

private:
    bool new_document_;
};

// Answers for both versions of the interface, so a handler given the first can query for the
// second and read the reason. The exit code is 1 whatever the failure.
class ProcessFailedArgs final : public Counted<ICoreWebView2ProcessFailedEventArgs2> {
public:
    ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason)
        : Counted({IID_ICoreWebView2ProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventArgs2}),
          kind_(kind),
          reason_(reason) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override {
        *reason = reason_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ExitCode(int* code) override {
        *code = 1;
        return S_OK;
    }
    // Succeeds with a null text, so a handler has to check the pointer as well as the result. The
    // frame list below behaves the same way.
    HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override {
        *description = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** frames) override {
        *frames = nullptr;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
};

// One event's handlers, as the engine keeps them: each registration has its token.
template <class Handler>
class Handlers {
public:
    // Each entry holds one reference, taken in add. Those not removed by the time the view or
    // controller goes are released here.
    ~Handlers() {
        for (auto& [token, handler] : handlers_) handler->Release();
    }
    // Journalled as "add_<event>".
    HRESULT add(const char* event, Handler* handler, EventRegistrationToken* token) {
        // Registrations made through this overload leave a line such as "add_DownloadStarting".
        // Those made through the overload below leave none.
        write(std::string("add_") + event);
        return add(handler, token);
    }
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        handler->AddRef();
        // Counting up before use makes 1 the first token, so 0 is never handed out. Tokens aren't
        // reused: after adding 1 and 2 and removing 1, the next is 3.
        token->value = ++last_;
        handlers_.emplace_back(token->value, handler);
        return S_OK;
    }
    // An unknown token changes nothing and still succeeds, so removing twice is harmless. The loop
    // has to stop after the erase because that invalidates `at`.
    HRESULT remove(EventRegistrationToken token) {
        for (auto at = handlers_.begin(); at != handlers_.end(); ++at) {
            if (at->first != token.value) continue;
            at->second->Release();
            handlers_.erase(at);
            break;
        }
        return S_OK;
    }
    template <class Sender, class Args>
    void raise(Sender* sender, Args* args) {
        // Looping over a copy keeps the iteration valid while `handlers_` changes. A handler added
        // during the event isn't in the copy and first hears the next one.
        const auto now = handlers_;  // a handler may remove itself
        for (auto& [token, handler] : now) handler->Invoke(sender, args);
    }
    std::size_t size() const { return handlers_.size(); }

private:
    std::vector<std::pair<INT64, Handler*>> handlers_;
    INT64 last_ = 0;
};

class View;
// The view made most recently and still alive, which the free functions below act on. It owns no
// reference. When that view dies it becomes null, even if older views remain.
View* last_view = nullptr;
// Every view alive, in the order made: the browser process's end reaches each of them.
std::vector<View*>& live_views() {
    // Holds plain pointers without references: a view adds itself on construction and removes
    // itself on destruction.
    static std::vector<View*> views;
    return views;
}
// What a view that its browser process took with it answers, as the engine's closed ones do.
constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Two sides meet here. The code under test registers handlers and calls the WebView2 methods,
// which are journalled or recorded but load no page. The test plays the engine through request,
// commit, post, fail, navigate and the rest: each builds arguments, raises the event in the
// handlers' order of registration, reads the outcome where there is one, then releases the
// arguments.
class View final : public Counted<UnimplementedView4> {
public:
    explicit View(HWND parent)
        : Counted({IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3, IID_ICoreWebView2_4}),
          tag_(tag_of(parent)) {
        last_view = this;
        live_views().push_back(this);
    }
    ~View() override {
        // Gives up the view's own reference; a caller that obtained the settings earlier may still
        // hold one. The handler lists release their entries by themselves once this body is done.
        settings_->Release();
        if (last_view == this) last_view = nullptr;
        std::erase(live_views(), this);
    }
    bool closed() const { return closed_; }

    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR address, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // The filter is journalled but not stored, so request raises the event for any address,
        // whether or not a filter would match it.
        write("AddWebResourceRequestedFilter " + platform::win32::narrow(address) +
              (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ? " all" : " some"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        return resource_handlers_.add("WebResourceRequested", handler, token);
    }
    // Every handler hears the request, as the engine's do.
    std::optional<Response> request(const std::wstring& address) {
        // Without a handler there is no answer. The result is also empty when handlers ran but
        // none set a response, so the caller can't tell these two cases apart.
        if (resource_handlers_.size() == 0) return std::nullopt;
        auto* args = new ResourceRequested(address);
        resource_handlers_.raise(this, args);
        // The answer has to be copied before the Release, which may destroy the arguments and the
        // response with them.
        std::optional<Response> answered = args->response();
        args->Release();
        return answered;
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        settings_->AddRef();
        *settings = settings_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR address) override {
        // A closed view journals just the refusal, so the usual "Navigate" line is proof that the
        // call was accepted.
        if (closed_) return refuse("Navigate");
        write(tag_ + "Navigate " + platform::win32::narrow(address));
        // In a program the load commits by itself a little later. In a test process nothing
        // follows until the test calls commit, which lets it decide when, and with which address,
        // the page arrives.
        if (program_journal != nullptr) commit_later(address);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        if (closed_) return refuse("NavigateToString");
        write(tag_ + "NavigateToString");
        // The HTML goes to documents_shown and the journal gets the bare call, so a test checks
        // the order of calls in one and the content in the other.
        documents_shown().push_back(platform::win32::narrow(html));
        if (program_journal != nullptr) commit_later(L"about:blank");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
        if (closed_) return refuse("ExecuteScript");
        scripts_run().push_back(platform::win32::narrow(script));
        // A program's journal includes the script itself, since its reader can't see scripts_run
        // of another process. In a test process the line is just "ExecuteScript".
        write(program_journal != nullptr ? tag_ + "ExecuteScript " + scripts_run().back() : "ExecuteScript");
        // The script isn't run: the handler gets whatever script_result holds. It is invoked
        // before ExecuteScript returns, so the caller's state must be ready for the completion by
        // then.
        if (done != nullptr) done->Invoke(S_OK, script_result().c_str());
        return S_OK;
    }

    // The page's document, its scripts and the bridge's channel.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        if (closed_) return refuse("AddScriptToExecuteOnDocumentCreated");
        document_scripts().push_back(platform::win32::narrow(script));
        write("AddScriptToExecuteOnDocumentCreated");
        // Each script gets the same id, again before the method returns, so ids don't tell scripts
        // apart.
        if (done != nullptr) done->Invoke(S_OK, L"script");
        return S_OK;
    }
    // Gives the address of the last commit. Navigate alone doesn't change it, and a closed view
    // still answers.
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        return give_text(source_, source);
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        if (closed_) return refuse("PostWebMessageAsString");
        // Messages to the page are kept in posted_messages and leave no journal line.
        posted_messages().push_back(platform::win32::narrow(text));
        return S_OK;
    }
    // This and the three events below are registered without a journal line and can be removed
    // again. Their handlers are the ones that listeners() counts.
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return messages_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
        return messages_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
        return loading_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
        return loading_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        return source_changed_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override {
        return source_changed_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        return failed_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
        return failed_.remove(token);
    }

    // Plays the arrival of a new document. The source is set before the events, so a handler that
    // calls get_Source already sees the new address, and SourceChanged is raised before
    // ContentLoading.
    void commit(const std::wstring& address, bool error_page) {
        source_ = address;
        auto* changed = new SourceChangedArgs(true);
        source_changed_.raise(this, changed);
        changed->Release();
        auto* loading = new ContentLoadingArgs(error_page);
        loading_.raise(this, loading);
        loading->Release();
    }
    // The address changes while the document stays, so SourceChanged says that it's no new
    // document and ContentLoading isn't raised.
    void move_within_document(const std::wstring& address) {
        source_ = address;
        auto* changed = new SourceChangedArgs(false);
        source_changed_.raise(this, changed);
        changed->Release();
    }
    void post(const std::wstring& source, const std::optional<std::wstring>& text) {
        auto* args = new MessageReceived(source, text);
        messages_.raise(this, args);
        args->Release();
    }
    // For the end of the browser process, the view is closed before the handlers run, so one that
    // reacts by calling Navigate on this view gets a refusal. Failures of other kinds leave the
    // view usable.
    void fail(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason) {
        // The browser process takes the view with it: from now on it is closed.
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) closed_ = true;
        auto* args = new ProcessFailedArgs(kind, reason);
        failed_.raise(this, args);
        args->Release();
    }
    // Counts the handlers of the four removable events: one on each gives 4. Resource and page
    // policy handlers aren't included, so 0 shows that everything removable was removed.
    std::size_t listeners() const {
        return messages_.size() + loading_.size() + source_changed_.size() + failed_.size();
    }

    // In a program, a load commits as the engine's do: later, from the thread's messages.
    void commit_later(std::wstring address) {
        // Held for the timer, so the view is still alive when it fires even if its controller has
        // gone. The callback releases it after the commit.
        AddRef();
        // A timer without a window gets its id from the system, and its callback runs when this
        // thread dispatches messages. The lambda can't capture, because it has to convert to a
        // plain function pointer, so the view and address travel through pending_commits under the
        // timer's id.
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR id, DWORD) {
            ::KillTimer(nullptr, id);
            // Timers repeat until killed, and a message already queued can still arrive after
            // that. An id that has no entry any more is therefore ignored.
            const auto found = pending_commits().find(id);
            if (found == pending_commits().end()) return;
            // The entry is moved out and erased before the commit because the commit's handlers
            // may call Navigate, which adds entries to this same map.
            auto [view, address] = std::move(found->second);
            pending_commits().erase(found);
            view->commit(address, false);
            view->Release();
        });
        // Storing the entry after SetTimer is early enough: the callback runs from this thread's
        // messages, which aren't dispatched before this function returns.
        pending_commits()[timer] = {this, std::move(address)};
    }
    // One map for all views, keyed by timer id. Each entry stands for one reference to its view,
    // added in commit_later.
    static std::map<UINT_PTR, std::pair<View*, std::wstring>>& pending_commits() {
        static std::map<UINT_PTR, std::pair<View*, std::wstring>> pending;
        return pending;
    }

private:
    // Gives each refused call the same trace and result: Navigate on a closed view journals
    // "closed view asked to Navigate", after the window's tag if there is one.
    HRESULT refuse(const std::string& asked) {
        write(tag_ + "closed view asked to " + asked);
        return kClosed;
    }

    // Set by fail when the browser process exits, and not reset after that: a closed view stays
    // closed, and the program has to make a new one.
    bool closed_ = false;
    Settings* settings_ = new Settings();
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_handlers_;
    std::string tag_;
    std::wstring source_ = L"about:blank";
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages_;
    Handlers<ICoreWebView2ContentLoadingEventHandler> loading_;
    Handlers<ICoreWebView2SourceChangedEventHandler> source_changed_;
    Handlers<ICoreWebView2ProcessFailedEventHandler> failed_;

    // ---- The page policy's events and scripts ----
public:
    // The page policy's events are journalled when added, so a test can check with
    // journal_has("add_NavigationStarting") that the policy was installed.
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return navigation_starting_.add("NavigationStarting", handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) override {
        return frame_navigation_starting_.add("FrameNavigationStarting", handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return new_window_requested_.add("NewWindowRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
        return permission_requested_.add("PermissionRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                                      EventRegistrationToken* token) override {
        return script_dialog_opening_.add("ScriptDialogOpening", handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
        return download_starting_.add("DownloadStarting", handler, token);
    }
    // Asks the handlers about a navigation and returns whether they cancelled it. A frame's start
    // goes to the frame handlers, any other to the main ones. The source doesn't change here; a
    // test that wants the page to arrive calls commit as well.
    bool navigate(const NavigationStart& start) {
        auto* args = new NavigationStartingArgs(start);
        (start.frame ? frame_navigation_starting_ : navigation_starting_).raise(this, args);
        // Read before the Release, which destroys the arguments unless a handler kept a reference.
        // The methods below follow the same order.
        const bool cancelled = args->cancelled;
        args->Release();
        return cancelled;
    }
    NewWindowOutcome request_new_window(const std::wstring& address, bool by_user) {
        auto* args = new NewWindowRequestedArgs(address, by_user);
        new_window_requested_.raise(this, args);
        const NewWindowOutcome outcome = args->outcome;
        args->Release();
        return outcome;
    }
    COREWEBVIEW2_PERMISSION_STATE request_permission(COREWEBVIEW2_PERMISSION_KIND kind) {
        auto* args = new PermissionRequestedArgs(kind);
        permission_requested_.raise(this, args);
        const COREWEBVIEW2_PERMISSION_STATE state = args->state();
        args->Release();
        return state;
    }
    ScriptDialogOutcome open_script_dialog(const ScriptDialog& dialog) {
        auto* args = new ScriptDialogOpeningArgs(dialog);
        script_dialog_opening_.raise(this, args);
        // A handler that took a deferral may accept or set its text after its Invoke has returned,
        // so reading the outcome before this wait could miss the answer.
        args->settle();
        const ScriptDialogOutcome outcome = args->outcome;
        args->Release();
        return outcome;
    }
    // Works as open_script_dialog does, with the same wait. If no handler acts, the outcome still
    // carries `default_path` as its result path.
    DownloadOutcome start_download(const std::wstring& address, const std::wstring& default_path) {
        auto* args = new DownloadStartingArgs(address, default_path);
        download_starting_.raise(this, args);
        args->settle();
        const DownloadOutcome outcome = args->outcome;
        args->Release();
        return outcome;
    }

private:
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
    Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
    Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
    Handlers<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening_;
    Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting_;
};

class Controller;
// The controller made most recently and still alive, used by press_key. It owns no reference and
// becomes null when that controller dies.
Controller* last_controller = nullptr;

class Controller final : public Counted<UnimplementedController2> {
public:
    // Makes the view along with the controller, so a new controller also changes which view the
    // test's functions act on.
    explicit Controller(HWND parent)
        : Counted({IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2}), tag_(tag_of(parent)), view_(new View(parent)) {
        last_controller = this;
    }
    ~Controller() override {
        // Gives up the controller's reference. The view lives on if a caller kept one from
        // get_CoreWebView2 or a delayed commit is pending.
        view_->Release();
        if (last_controller == this) last_controller = nullptr;
    }

    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                        EventRegistrationToken* token) override {
        return keys_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
        return keys_.remove(token);
    }
    // Returns true if the handlers left the key marked as handled, which means that the page
    // wouldn't receive it.
    bool press(const KeyPress& key) {
        auto* args = new KeyPressedArgs(key);
        keys_.raise(this, args);
        const bool handled = args->handled();
        args->Release();
        return handled;
    }

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        view_->AddRef();
        *view = view_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        // A rectangle from the origin with its corner at 800, 600 gives "put_Bounds 0 0 800 600".
        // The last two numbers are the right and bottom edges and equal the size just when left
        // and top are 0.
        char line[96];
        std::snprintf(line, sizeof line, "put_Bounds %ld %ld %ld %ld", static_cast<long>(bounds.left),
                      static_cast<long>(bounds.top), static_cast<long>(bounds.right),
                      static_cast<long>(bounds.bottom));
        write(line);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        write(tag_ + (reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC ? "MoveFocus programmatic"
                                                                            : "MoveFocus other"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        write("NotifyParentWindowPositionChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
        char line[64];
        // The alpha value comes first: opaque black reads "put_DefaultBackgroundColor A255 R0 G0
        // B0".
        std::snprintf(line, sizeof line, "put_DefaultBackgroundColor A%u R%u G%u B%u", colour.A, colour.R,
                      colour.G, colour.B);
        write(line);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        // Closing is journalled and changes no state: the view isn't marked closed and the
        // handlers stay registered. The objects go when their last reference is released.
        write(tag_ + "Close");
        return S_OK;
    }

private:
    std::string tag_;
    View* view_;
    Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> keys_;
};

// The entry point for the code under test: it makes the responses that handlers put on resource
// requests, and the controllers that bring a view with them.
class Environment final : public Counted<UnimplementedEnvironment> {
public:
    Environment() : Counted({IID_ICoreWebView2Environment}) {}

    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        // A null reason or header text becomes an empty string, so tests needn't tell null from
        // empty.
        Response made{status,
                      platform::win32::narrow(reason != nullptr ? reason : L""),
                      platform::win32::narrow(headers != nullptr ? headers : L""),
                      {}};
        if (content != nullptr) {
            char buffer[4096];
            ULONG read = 0;
            // A read may succeed with fewer bytes than asked, so the end is recognised by a count
            // of 0. A stream of 10000 bytes arrives as 4096, 4096 and 1808. Null content leaves
            // the body empty.
            while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0)
                made.body.append(buffer, read);
        }
        *response = new ResourceResponse(std::move(made));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* completed) override {
        write(parent != nullptr ? "CreateCoreWebView2Controller in a window"
                                : "CreateCoreWebView2Controller");
        Controller* controller = new Controller(parent);
        // The handler runs before this method returns. The Release that follows gives up the
        // creating reference, so a handler that wants to keep the controller must AddRef it;
        // otherwise controller and view are destroyed right there.
        completed->Invoke(S_OK, controller);
        controller->Release();
        return S_OK;
    }
};

// What the engine reads of the options, as the loader and the runtime do: the target version and
// each custom scheme ("scheme orvanta secure 1 authority 1 origins <allowed,...>").
std::string taken_text(LPWSTR text) {
    // Takes over the text and frees it. A null text shows as "(unset)" while an empty one stays
    // empty, so the journal tells the two apart.
    if (text == nullptr) return "(unset)";
    std::string narrow = platform::win32::narrow(text);
    ::CoTaskMemFree(text);
    return narrow;
}

// Reads the options back through their COM interface and journals what it finds. The options stay
// the caller's; the strings, arrays and registrations that the getters return are released here.
void note_options(ICoreWebView2EnvironmentOptions& options) {
    LPWSTR version = nullptr;
    options.get_TargetCompatibleBrowserVersion(&version);
    write("target version " + taken_text(version));
    ICoreWebView2EnvironmentOptions4* schemes = nullptr;
    // Options that don't offer this interface can't carry custom schemes, so the version line is
    // then all that is journalled.
    if (FAILED(options.QueryInterface(IID_ICoreWebView2EnvironmentOptions4, reinterpret_cast<void**>(&schemes))))
        return;
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
    if (SUCCEEDED(schemes->GetCustomSchemeRegistrations(&count, &registrations))) {
        for (UINT32 i = 0; i < count; ++i) {
            ICoreWebView2CustomSchemeRegistration* scheme = registrations[i];
            LPWSTR name = nullptr;
            BOOL secure = FALSE, authority = FALSE;
            scheme->get_SchemeName(&name);
            scheme->get_TreatAsSecure(&secure);
            scheme->get_HasAuthorityComponent(&authority);
            UINT32 origin_count = 0;
            LPWSTR* origins = nullptr;
            std::string allowed;
            if (SUCCEEDED(scheme->GetAllowedOrigins(&origin_count, &origins))) {
                // Each origin's text is freed by taken_text and the array holding them afterwards.
                // Two origins a and b are joined as "a,b"; none leaves the list empty.
                for (UINT32 j = 0; j < origin_count; ++j)
                    allowed += (j > 0 ? "," : "") + taken_text(origins[j]);
                ::CoTaskMemFree(origins);
            }
            write("scheme " + taken_text(name) + " secure " + std::to_string(secure) + " authority " +
                  std::to_string(authority) + " origins " + allowed);
            // The getter hands over one reference for each registration in the array, which is why
            // each is released before the array itself is freed.
            scheme->Release();
        }
        ::CoTaskMemFree(registrations);
    }
    schemes->Release();
}

}  // namespace

// Switches this process to a program's behaviour: tagged lines, scripts written out in full, and
// loads that commit by themselves. The first file opened stays in use and later calls are ignored.
// Lines are appended, so several runs can share a file; if the file can't be opened, the test
// behaviour remains.
void serve_a_program(const std::filesystem::path& journal_file) {
    if (program_journal == nullptr) program_journal = _wfopen(journal_file.c_str(), L"ab");
}

// The lines written so far in this process, oldest first. The reference is writable, so a test can
// clear the list between cases.
std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}

// Compares whole lines, so "Navigate" alone doesn't match a line that also has an address, and in
// a program the window's tag has to be part of `line`.
bool journal_has(const std::string& line) {
    return std::find(journal().begin(), journal().end(), line) != journal().end();
}

// Scripts registered to run in each new document, recorded in order. They aren't run on commit.
std::vector<std::string>& document_scripts() {
    static std::vector<std::string> scripts;
    return scripts;
}

std::vector<std::string>& scripts_run() {
    static std::vector<std::string> scripts;
    return scripts;
}

// What the next ExecuteScript calls report as their result, as JSON text. A test assigns to it
// beforehand, and the value stays until it is changed again.
std::wstring& script_result() {
    static std::wstring result = L"null";
    return result;
}

std::vector<std::string>& posted_messages() {
    static std::vector<std::string> messages;
    return messages;
}

// The result says whether there was a view to act on, not whether a handler was listening.
bool commit(const std::wstring& address, bool error_page) {
    if (last_view == nullptr) return false;
    last_view->commit(address, error_page);
    return true;
}

bool move_within_document(const std::wstring& address) {
    if (last_view == nullptr) return false;
    last_view->move_within_document(address);
    return true;
}

bool post_message(const std::wstring& source, const std::optional<std::wstring>& text) {
    if (last_view == nullptr) return false;
    last_view->post(source, text);
    return true;
}

// Acts on the latest view alone, even for the browser process's exit. end_browser_process is the
// call that reaches all of them.
bool fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason) {
    if (last_view == nullptr) return false;
    last_view->fail(kind, reason);
    return true;
}

// No value means that there was no controller to receive the key, while false means that the key
// was delivered and left unhandled.
std::optional<bool> press_key(const KeyPress& key) {
    if (last_controller == nullptr) return std::nullopt;
    return last_controller->press(key);
}

bool end_browser_process() {
    // The open views are collected with a reference each before any is failed. Their handlers may
    // release views or make new ones, which changes live_views and would break a loop over it.
    // Views made meanwhile aren't ended.
    std::vector<View*> open;
    for (View* view : live_views()) {
        if (view->closed()) continue;
        view->AddRef();
        open.push_back(view);
    }
    for (View* view : open) {
        view->fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                   COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED);
        view->Release();
    }
    // True if at least one view was still open. A second call with no new view returns false,
    // since the first closed them all.
    return !open.empty();
}

std::size_t listeners() { return last_view != nullptr ? last_view->listeners() : 0; }

// False covers both a navigation that the handlers let through and the absence of a view, so a
// test that expects false should make sure a view exists.
bool navigate(const NavigationStart& start) { return last_view != nullptr && last_view->navigate(start); }

NewWindowOutcome request_new_window(const std::wstring& address, bool by_user) {
    return last_view != nullptr ? last_view->request_new_window(address, by_user) : NewWindowOutcome{};
}

// Without a view the answer is the default state, the same as when no handler decides.
COREWEBVIEW2_PERMISSION_STATE request_permission(COREWEBVIEW2_PERMISSION_KIND kind) {
    return last_view != nullptr ? last_view->request_permission(kind) : COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
}

ScriptDialogOutcome open_script_dialog(const ScriptDialog& dialog) {
    return last_view != nullptr ? last_view->open_script_dialog(dialog) : ScriptDialogOutcome{};
}

DownloadOutcome start_download(const std::wstring& address, const std::wstring& default_path) {
    return last_view != nullptr ? last_view->start_download(address, default_path) : DownloadOutcome{};
}


std::optional<Response> request_resource(const std::wstring& address) {
    if (last_view == nullptr) return std::nullopt;
    return last_view->request(address);
}

HRESULT STDAPICALLTYPE
create_environment(PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
    // As the engine: only on a thread of a single-threaded apartment.
    APTTYPE apartment{};
    APTTYPEQUALIFIER qualifier{};
    // This check comes before anything else: a thread without COM or in the multithreaded
    // apartment gets the refusal line and an error, and `completed` isn't invoked.
    if (FAILED(::CoGetApartmentType(&apartment, &qualifier)) ||
        (apartment != APTTYPE_STA && apartment != APTTYPE_MAINSTA)) {
        write("environment refused: not a single-threaded apartment");
        return CO_E_NOTINITIALIZED;
    }
    // Options and a data folder named D give "environment with options data D". Of the browser
    // folder just its presence is journalled, not its path. The lines for the options follow this
    // one.
    write(std::string("environment") + (browser_folder != nullptr ? " with a browser folder" : "") +
          (options != nullptr ? " with options" : "") + " data " +
          platform::win32::narrow(user_data_folder != nullptr ? user_data_folder : L""));
    if (options != nullptr) note_options(*options);
    Environment* environment = new Environment();
    // The handler is invoked before this function returns. It must AddRef the environment to keep
    // it, because the creating reference is given up right after.
    completed->Invoke(S_OK, environment);
    environment->Release();
    return S_OK;
}

}  // namespace orvanta::wintest::standin
