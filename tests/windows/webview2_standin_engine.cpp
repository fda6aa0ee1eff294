// SPDX-License-Identifier: MIT
#include "webview2_standin_engine.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/windows/win32.hpp"
#include "shell/win32/webview2_completion.hpp"
#include "webview2_unimplemented.hpp"

namespace orvanta::wintest::standin {

namespace {

// IUnknown for a stand-in object answering the interfaces `Base` derives from (`iids`).
template <class Base>
class Counted : public Base {
public:
    explicit Counted(std::vector<IID> iids) : iids_(std::move(iids)) {}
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
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::vector<IID> iids_;
    std::atomic<ULONG> references_{1};
};

void write(const std::string& line) { journal().push_back(line); }

std::string flag(const char* name, BOOL value) {
    return std::string("settings ") + name + (value ? " 1" : " 0");
}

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
        const std::size_t bytes = (address_.size() + 1) * sizeof(wchar_t);
        *uri = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
        std::memcpy(*uri, address_.c_str(), bytes);
        return S_OK;
    }

private:
    std::wstring address_;
};

class ResourceRequested final : public Counted<UnimplementedWebResourceRequestedEventArgs> {
public:
    explicit ResourceRequested(std::wstring address)
        : Counted({IID_ICoreWebView2WebResourceRequestedEventArgs}),
          request_(new ResourceRequest(std::move(address))) {}
    ~ResourceRequested() override {
        request_->Release();
        if (response_ != nullptr) response_->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        request_->AddRef();
        *request = request_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        if (response != nullptr) response->AddRef();
        if (response_ != nullptr) response_->Release();
        response_ = response;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    }
    // The stand-in's own responses only: the view has no other way to make one.
    std::optional<Response> response() const {
        if (response_ == nullptr) return std::nullopt;
        return static_cast<ResourceResponse*>(response_)->made();
    }

private:
    ResourceRequest* request_;
    ICoreWebView2WebResourceResponse* response_ = nullptr;
};

// A text the engine allocates for its caller.
HRESULT give_text(const std::wstring& text, LPWSTR* out) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

// The page policy's events: their arguments, and a deferral that says when it is completed.
class Deferral final : public Counted<UnimplementedDeferral> {
public:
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
    HRESULT take(ICoreWebView2Deferral** deferral) {
        taken_ = true;
        *deferral = new Deferral(completed_);
        return S_OK;
    }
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
        if (referrer_.empty() || ::lstrcmpiW(name, L"Referer") != 0)
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return give_text(referrer_, value);
    }

private:
    std::wstring referrer_;
};

class NavigationStartingArgs final : public Counted<UnimplementedNavigationStartingEventArgs> {
public:
    explicit NavigationStartingArgs(const NavigationStart& start)
        : Counted({IID_ICoreWebView2NavigationStartingEventArgs}), start_(start) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_text(start_.address, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* by_user) override {
        *by_user = start_.by_user ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
        *headers = new RequestHeaders(start_.referrer);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancelled = cancel != FALSE;
        return S_OK;
    }
    bool cancelled = false;

private:
    NavigationStart start_;
};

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
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
        outcome.window_given = true;
        return S_OK;
    }
    NewWindowOutcome outcome;

private:
    std::wstring address_;
    bool by_user_;
};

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
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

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

class DownloadStartingArgs final : public Counted<UnimplementedDownloadStartingEventArgs>, public Deferrable {
public:
    DownloadStartingArgs(const std::wstring& address, std::wstring default_path)
        : Counted({IID_ICoreWebView2DownloadStartingEventArgs}), operation_(new DownloadOperation(address)) {
        outcome.result_path = std::move(default_path);
    }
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

// The handlers of one event, each called in the order it subscribed.
template <class Handler>
class Subscribers {
public:
    ~Subscribers() {
        for (Handler* handler : handlers_) handler->Release();
    }
    HRESULT add(const char* event, Handler* handler, EventRegistrationToken* token) {
        write(std::string("add_") + event);
        handler->AddRef();
        handlers_.push_back(handler);
        token->value = static_cast<INT64>(handlers_.size());
        return S_OK;
    }
    template <class Args>
    void raise(ICoreWebView2* sender, Args* args) const {
        for (Handler* handler : handlers_) handler->Invoke(sender, args);
    }

private:
    std::vector<Handler*> handlers_;
};

class View;
View* last_view = nullptr;

class View final : public Counted<UnimplementedView4> {
public:
    View() : Counted({IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3, IID_ICoreWebView2_4}) {
        last_view = this;
    }
    ~View() override {
        settings_->Release();
        if (resource_handler_ != nullptr) resource_handler_->Release();
        if (last_view == this) last_view = nullptr;
    }

    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR address, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        write("AddWebResourceRequestedFilter " + platform::win32::narrow(address) +
              (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ? " all" : " some"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        write("add_WebResourceRequested");
        handler->AddRef();
        if (resource_handler_ != nullptr) resource_handler_->Release();
        resource_handler_ = handler;
        token->value = 1;
        return S_OK;
    }
    std::optional<Response> request(const std::wstring& address) {
        if (resource_handler_ == nullptr) return std::nullopt;
        auto* args = new ResourceRequested(address);
        resource_handler_->Invoke(this, args);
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
        write("Navigate " + platform::win32::narrow(address));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override {
        write("NavigateToString");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*) override {
        write("ExecuteScript");
        return S_OK;
    }

private:
    Settings* settings_ = new Settings();
    ICoreWebView2WebResourceRequestedEventHandler* resource_handler_ = nullptr;

    // ---- The page policy's events and scripts ----
public:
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
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* completed) override {
        write("AddScriptToExecuteOnDocumentCreated");
        document_scripts_.emplace_back(script);
        if (completed != nullptr) completed->Invoke(S_OK, L"script");
        return S_OK;
    }
    const std::vector<std::wstring>& document_scripts() const { return document_scripts_; }

    bool navigate(const NavigationStart& start) {
        auto* args = new NavigationStartingArgs(start);
        (start.frame ? frame_navigation_starting_ : navigation_starting_).raise(this, args);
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
        args->settle();
        const ScriptDialogOutcome outcome = args->outcome;
        args->Release();
        return outcome;
    }
    DownloadOutcome start_download(const std::wstring& address, const std::wstring& default_path) {
        auto* args = new DownloadStartingArgs(address, default_path);
        download_starting_.raise(this, args);
        args->settle();
        const DownloadOutcome outcome = args->outcome;
        args->Release();
        return outcome;
    }

private:
    Subscribers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
    Subscribers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
    Subscribers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
    Subscribers<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
    Subscribers<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening_;
    Subscribers<ICoreWebView2DownloadStartingEventHandler> download_starting_;
    std::vector<std::wstring> document_scripts_;
};

class Controller final : public Counted<UnimplementedController2> {
public:
    Controller() : Counted({IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2}) {}
    ~Controller() override { view_->Release(); }

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        view_->AddRef();
        *view = view_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        char line[96];
        std::snprintf(line, sizeof line, "put_Bounds %ld %ld %ld %ld", static_cast<long>(bounds.left),
                      static_cast<long>(bounds.top), static_cast<long>(bounds.right),
                      static_cast<long>(bounds.bottom));
        write(line);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        write(reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC ? "MoveFocus programmatic"
                                                                    : "MoveFocus other");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        write("NotifyParentWindowPositionChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
        char line[64];
        std::snprintf(line, sizeof line, "put_DefaultBackgroundColor A%u R%u G%u B%u", colour.A, colour.R,
                      colour.G, colour.B);
        write(line);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        write("Close");
        return S_OK;
    }

private:
    View* view_ = new View();
};

class Environment final : public Counted<UnimplementedEnvironment> {
public:
    Environment() : Counted({IID_ICoreWebView2Environment}) {}

    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        Response made{status,
                      platform::win32::narrow(reason != nullptr ? reason : L""),
                      platform::win32::narrow(headers != nullptr ? headers : L""),
                      {}};
        if (content != nullptr) {
            char buffer[4096];
            ULONG read = 0;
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
        Controller* controller = new Controller();
        completed->Invoke(S_OK, controller);
        controller->Release();
        return S_OK;
    }
};

}  // namespace

std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}

bool journal_has(const std::string& line) {
    return std::find(journal().begin(), journal().end(), line) != journal().end();
}

std::optional<Response> request_resource(const std::wstring& address) {
    if (last_view == nullptr) return std::nullopt;
    return last_view->request(address);
}

bool navigate(const NavigationStart& start) { return last_view != nullptr && last_view->navigate(start); }

NewWindowOutcome request_new_window(const std::wstring& address, bool by_user) {
    return last_view != nullptr ? last_view->request_new_window(address, by_user) : NewWindowOutcome{};
}

COREWEBVIEW2_PERMISSION_STATE request_permission(COREWEBVIEW2_PERMISSION_KIND kind) {
    return last_view != nullptr ? last_view->request_permission(kind) : COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
}

ScriptDialogOutcome open_script_dialog(const ScriptDialog& dialog) {
    return last_view != nullptr ? last_view->open_script_dialog(dialog) : ScriptDialogOutcome{};
}

DownloadOutcome start_download(const std::wstring& address, const std::wstring& default_path) {
    return last_view != nullptr ? last_view->start_download(address, default_path) : DownloadOutcome{};
}

std::vector<std::wstring> document_scripts() {
    return last_view != nullptr ? last_view->document_scripts() : std::vector<std::wstring>{};
}

HRESULT STDAPICALLTYPE
create_environment(PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
    write(std::string("environment") + (browser_folder != nullptr ? " with a browser folder" : "") +
          (options != nullptr ? " with options" : "") + " data " +
          platform::win32::narrow(user_data_folder != nullptr ? user_data_folder : L""));
    Environment* environment = new Environment();
    completed->Invoke(S_OK, environment);
    environment->Release();
    return S_OK;
}

}  // namespace orvanta::wintest::standin
