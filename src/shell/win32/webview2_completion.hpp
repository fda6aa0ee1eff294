// SPDX-License-Identifier: MIT
// A WebView2 completion or event handler around a function, and the wait for a completion: the
// engine answers its asynchronous calls through the creating thread's messages, so the caller
// keeps dispatching them until the answer has come.
#pragma once

#include <WebView2.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <optional>

namespace orvanta::shell::win32::webview2 {

// A COM object of one interface of the SDK's (`iid`), counted: the engine keeps what it is given
// by adding a reference, and the last release deletes it.
template <class Interface, const IID& iid>
class ComObject : public Interface {
public:
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, iid)) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> references_{1};
};

// `Handler` is one of the SDK's handler interfaces, whose Invoke takes two arguments (an HRESULT
// and a result object for a completion, the sender and the arguments for an event); `iid` is its
// interface identifier. A completion is called once; an event handler each time.
template <class Handler, class First, class Second, const IID& iid, bool once>
class Callback final : public ComObject<Handler, iid> {
public:
    explicit Callback(std::function<void(First, Second*)> done) : done_(std::move(done)) {}

    HRESULT STDMETHODCALLTYPE Invoke(First first, Second* second) override {
        if (done_) done_(first, second);
        if (once) done_ = nullptr;
        return S_OK;
    }

private:
    std::function<void(First, Second*)> done_;
};

using EnvironmentCompletion =
    Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment,
             IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, true>;
using ControllerCompletion =
    Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller,
             IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, true>;
using WebResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                      ICoreWebView2WebResourceRequestedEventArgs,
                                      IID_ICoreWebView2WebResourceRequestedEventHandler, false>;
using ScriptAdded = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                             const wchar_t,
                             IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, true>;
using ScriptRun = Callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, const wchar_t,
                           IID_ICoreWebView2ExecuteScriptCompletedHandler, true>;
using WebMessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                    ICoreWebView2WebMessageReceivedEventArgs,
                                    IID_ICoreWebView2WebMessageReceivedEventHandler, false>;
using ContentLoading = Callback<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                                ICoreWebView2ContentLoadingEventArgs, IID_ICoreWebView2ContentLoadingEventHandler,
                                false>;
using SourceChanged = Callback<ICoreWebView2SourceChangedEventHandler, ICoreWebView2*,
                               ICoreWebView2SourceChangedEventArgs, IID_ICoreWebView2SourceChangedEventHandler,
                               false>;
using ProcessFailed = Callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                               ICoreWebView2ProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventHandler,
                               false>;

// A new handler object for `done`, its one reference the caller's (an SDK call that keeps it adds
// its own).
template <class Handler, class Done>
Microsoft::WRL::ComPtr<Handler> make_handler(Done done) {
    Microsoft::WRL::ComPtr<Handler> handler;
    handler.Attach(new Handler(std::move(done)));
    return handler;
}

// Dispatches the thread's messages until `done()` holds. False when the loop was asked to end
// meanwhile (WM_QUIT, posted again for the loop it was meant for).
inline bool pump_until(const std::function<bool()>& done) {
    MSG message{};
    while (!done()) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return true;
}

}  // namespace orvanta::shell::win32::webview2
