// SPDX-License-Identifier: MIT
#include "webview2_standin_engine.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/windows/win32.hpp"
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

class View;
View* last_view = nullptr;

class View final : public Counted<UnimplementedView> {
public:
    View() : Counted({IID_ICoreWebView2}) { last_view = this; }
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

// What the engine reads of the options, as the loader and the runtime do: the target version and
// each custom scheme ("scheme orvanta secure 1 authority 1 origins *,...").
std::string taken_text(LPWSTR text) {
    if (text == nullptr) return "(unset)";
    std::string narrow = platform::win32::narrow(text);
    ::CoTaskMemFree(text);
    return narrow;
}

void note_options(ICoreWebView2EnvironmentOptions& options) {
    LPWSTR version = nullptr;
    options.get_TargetCompatibleBrowserVersion(&version);
    write("target version " + taken_text(version));
    ICoreWebView2EnvironmentOptions4* schemes = nullptr;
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
                for (UINT32 j = 0; j < origin_count; ++j)
                    allowed += (j > 0 ? "," : "") + taken_text(origins[j]);
                ::CoTaskMemFree(origins);
            }
            write("scheme " + taken_text(name) + " secure " + std::to_string(secure) + " authority " +
                  std::to_string(authority) + " origins " + allowed);
            scheme->Release();
        }
        ::CoTaskMemFree(registrations);
    }
    schemes->Release();
}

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

HRESULT STDAPICALLTYPE
create_environment(PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
    write(std::string("environment") + (browser_folder != nullptr ? " with a browser folder" : "") +
          (options != nullptr ? " with options" : "") + " data " +
          platform::win32::narrow(user_data_folder != nullptr ? user_data_folder : L""));
    if (options != nullptr) note_options(*options);
    Environment* environment = new Environment();
    completed->Invoke(S_OK, environment);
    environment->Release();
    return S_OK;
}

}  // namespace orvanta::wintest::standin
