// SPDX-License-Identifier: MIT
// A WebView2 completion handler around a function, and the wait for it: the engine answers its
// asynchronous calls through the creating thread's messages, so the caller keeps dispatching them
// until the answer has come.
#pragma once

#include <WebView2.h>

#include <atomic>
#include <functional>
#include <optional>

namespace orvanta::shell::win32::webview2 {

// `Handler` is one of the SDK's completion handler interfaces, whose Invoke takes an HRESULT and
// one result object; `iid` is its interface identifier.
template <class Handler, class Object, const IID& iid>
class Completion final : public Handler {
public:
    explicit Completion(std::function<void(HRESULT, Object*)> done) : done_(std::move(done)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, iid)) {
            *out = static_cast<Handler*>(this);
            AddRef();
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
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Object* object) override {
        if (done_) done_(result, object);
        done_ = nullptr;  // once
        return S_OK;
    }

private:
    std::atomic<ULONG> references_{1};
    std::function<void(HRESULT, Object*)> done_;
};

using EnvironmentCompletion =
    Completion<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment,
               IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>;
using ControllerCompletion =
    Completion<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller,
               IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>;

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
