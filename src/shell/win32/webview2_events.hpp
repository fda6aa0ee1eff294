// SPDX-License-Identifier: MIT
// Small helpers for the engine's events: subscribing a handler made here, and reading a text
// property the engine allocates.
#pragma once

#include <WebView2.h>
#include <wrl/client.h>

#include <string>

#include "platform/windows/win32.hpp"
#include "shell/win32/webview2_completion.hpp"

namespace orvanta::shell::win32::webview2 {

// Both the navigation policy and the downloads listen to the top document's and frames'
// navigations.
using NavigationStarting = Callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs,
                                    IID_ICoreWebView2NavigationStartingEventHandler, false>;

// Subscribes `made` (a new handler, whose first reference is taken over) through `add` of the
// engine's object. The token is not kept: the handlers stay until the controller closes.
template <class Object, class Owner, class Interface, class Handler>
HRESULT subscribe(Object& object,
                  HRESULT (STDMETHODCALLTYPE Owner::*add)(Interface*, EventRegistrationToken*),
                  Handler* made) {
    Microsoft::WRL::ComPtr<Interface> held;
    held.Attach(made);
    EventRegistrationToken token{};
    return (object.*add)(held.Get(), &token);
}

// A text property of `object` (get_Uri, get_Message...), as UTF-8; empty when it has none.
template <class Object, class Owner>
std::string event_text(Object* object, HRESULT (STDMETHODCALLTYPE Owner::*get)(LPWSTR*)) {
    LPWSTR raw = nullptr;
    if (FAILED((object->*get)(&raw)) || raw == nullptr) return {};
    std::string text = platform::win32::narrow(raw);
    ::CoTaskMemFree(raw);
    return text;
}

}  // namespace orvanta::shell::win32::webview2
