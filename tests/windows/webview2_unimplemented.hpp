// SPDX-License-Identifier: MIT
// Every method of the WebView2 interfaces the stand-in engine implements, answering E_NOTIMPL:
// the stand-in overrides only what the web view calls, so a call it does not expect fails plainly.
// Written from the SDK's WebView2.h declarations (COM interfaces never change once published).
#pragma once

#include <WebView2.h>

namespace orvanta::wintest::standin {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Supplies failing defaults for a family of WebView2 COM interfaces, so a test double can derive
// from one of these classes and write out just the methods it needs. The bodies share no state and
// need no call order: arguments are neither read nor written, and a caller gets E_NOTIMPL back
// straight away. None of the classes defines QueryInterface, AddRef or Release, so they stay
// abstract and the deriving class must supply identity and reference counting. The view methods
// sit in a template so that one set of bodies serves both the base view interface and a later one
// derived from it.
class UnimplementedEnvironment : public ICoreWebView2Environment {
public:
    // The completion handler is neither kept nor invoked, so a caller learns of the failure from
    // the return value alone. Code that starts waiting for the handler without checking the
    // HRESULT would wait for a callback that does not come. An override that finishes later must
    // AddRef the handler first and Release it after Invoke.
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *handler) override {
        return E_NOTIMPL;
    }
    // Nothing is stored through response, so a caller that set its pointer to null beforehand
    // still holds null after the failure. An override that succeeds has to hand back a reference
    // the caller owns, as COM expects of an interface out parameter.
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream *content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse **response) override {
        return E_NOTIMPL;
    }
    // No string is allocated here, so the caller has nothing to free. An override that succeeds
    // should allocate with CoTaskMemAlloc, because WebView2 callers release returned strings with
    // CoTaskMemFree.
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR *versionInfo) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler *eventHandler,
                                   EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
};

// Covers ICoreWebView2Controller and the version 2 interface in one class. Version 2 extends the
// first by single inheritance, so one object pointer serves both, and a derived QueryInterface can
// answer either interface ID with it. The background colour pair at the end is what version 2
// adds; everything before it belongs to the first interface.
class UnimplementedController2 : public ICoreWebView2Controller2 {
public:
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL *isVisible) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT *bounds) override { return E_NOTIMPL; }
    // RECT is passed by value, as the interface declares it. An override must keep that form: with
    // a pointer or reference parameter it would no longer match the base method, and the override
    // keyword would turn the mismatch into a compile error.
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double *zoomFactor) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) override { return E_NOTIMPL; }
    // The token is left unwritten and the handler gets no AddRef, so after a failed add the caller
    // still owns its handler exactly as before and has no valid token to pass to the matching
    // remove method. An override that accepts handlers should replace both methods of the pair, or
    // handlers could be added but not taken off again.
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler *eventHandler,
                                                    EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    // Does not forward to put_Bounds or put_ZoomFactor. A derived class that overrides those two
    // still fails here until it overrides this method as well.
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
        ICoreWebView2MoveFocusRequestedEventHandler *eventHandler, EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    // Gaining and losing focus use the same handler type, so one handler object can be registered
    // for both events. An override that stores handlers needs a separate list or token range for
    // each event to tell the registrations apart.
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler *eventHandler,
                                           EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler *eventHandler,
                                            EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler *eventHandler,
                              EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND *parentWindow) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged(void) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Close(void) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2 **coreWebView2) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR *value) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
        return E_NOTIMPL;
    }
};

// The web view's first interface, for any later one that derives from it.
template <class Interface>
class UnimplementedViewOf : public Interface {
public:
    // For each override below to compile, Interface must be ICoreWebView2 or derive from it; with
    // an unrelated type there would be no base method to override. Passing the later interface as
    // the parameter keeps a single inheritance chain. Inheriting separately from a filled-in
    // ICoreWebView2 class and from ICoreWebView2_4 would give two distinct ICoreWebView2 bases,
    // and the bodies in one would not implement the pure methods of the other.
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings **settings) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR *uri) override { return E_NOTIMPL; }
    // A failed call raises no navigation events, because no handler was stored and nothing here
    // invokes one. A test that expects a starting or completed event must override this method
    // together with the matching add methods and call the handlers itself.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler *eventHandler, EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler *eventHandler,
                                                 EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler *eventHandler,
                                                EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler *eventHandler,
                                                 EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler *eventHandler, EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    // Frame navigations use the same handler type as add_NavigationStarting but register through a
    // separate method. Overriding the top-level pair therefore leaves frame registration failing,
    // and the two events need separate storage even when a caller passes the same handler object
    // to both.
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler *eventHandler, EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler *eventHandler, EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(
        ICoreWebView2ScriptDialogOpeningEventHandler *eventHandler, EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    // A caller that relies on this event to decide permissions should treat a failed registration
    // as an error, since its handler will not be consulted. To exercise such a handler, override
    // this method, keep a reference to the handler, and invoke it with an object built on the
    // permission event arguments class further down.
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(
        ICoreWebView2PermissionRequestedEventHandler *eventHandler, EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler *eventHandler,
                                                EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    // Registration has an asynchronous result: the script's identifier is delivered to the
    // handler, not returned here. With this body no identifier is produced, so there is nothing
    // for RemoveScriptToExecuteOnDocumentCreated to refer to. An override that supports removal
    // has to hand out identifiers and recognise them in that method.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler *handler) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
        return E_NOTIMPL;
    }
    // The return value and the script's outcome are separate results. This body fails the first
    // and leaves the handler alone; an override that returns S_OK takes on the duty of invoking
    // the handler, otherwise a caller waiting for the script result does not finish.
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                            ICoreWebView2ExecuteScriptCompletedHandler *handler) override {
        return E_NOTIMPL;
    }
    // imageStream is left unwritten and its position does not move. An override should finish
    // writing the image before it invokes the handler, since completion tells the caller that the
    // stream is ready to read.
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat,
                                             IStream *imageStream,
                                             ICoreWebView2CapturePreviewCompletedHandler *handler) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reload(void) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler *handler,
                                                     EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                               ICoreWebView2CallDevToolsProtocolMethodCompletedHandler *handler) override {
        return E_NOTIMPL;
    }
    // The value is left as the caller set it. With UINT32 id = 0 and an unchecked result, the
    // caller would go on with 0 as though it were a process identifier, so the HRESULT has to be
    // tested before the value is used.
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32 *value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL *canGoBack) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL *canGoForward) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoBack(void) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward(void) override { return E_NOTIMPL; }
    // Returns no receiver, so DevTools events cannot be subscribed to through the default view.
    // This is separate from CallDevToolsProtocolMethod, and overriding one does not enable the
    // other.
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
        LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver **receiver) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stop(void) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler *eventHandler, EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(
        ICoreWebView2DocumentTitleChangedEventHandler *eventHandler, EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR *title) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT *object) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow(void) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler *eventHandler,
        EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL *containsFullScreenElement) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler *eventHandler, EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    // The const on these by-value parameters is not part of the function's signature in C++. An
    // override may write plain LPCWSTR uri and still match; the characters uri points to stay
    // const either way, because LPCWSTR itself says so.
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
        ICoreWebView2WindowCloseRequestedEventHandler *eventHandler, EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
};

using UnimplementedView = UnimplementedViewOf<ICoreWebView2>;

// Up to ICoreWebView2_4 (frames created, downloads starting).
class UnimplementedView4 : public UnimplementedViewOf<ICoreWebView2_4> {
public:
    // From here to get_Environment are the methods ICoreWebView2_2 adds. Those from TrySuspend to
    // ClearVirtualHostNameToFolderMapping come from ICoreWebView2_3, and the frame and download
    // events from ICoreWebView2_4. The chain is single inheritance, so a derived QueryInterface
    // can return the same object pointer for ICoreWebView2 and for versions 2, 3 and 4.
    HRESULT STDMETHODCALLTYPE
    add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler *eventHandler,
                                    EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest *request) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler *eventHandler,
                                                   EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager **cookieManager) override {
        return E_NOTIMPL;
    }
    // Gives no way back from the view to its environment. If an override returns a stored
    // environment while that environment also holds the view, the two references form a cycle,
    // which has to be broken explicitly, for instance when the controller closes.
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment **environment) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler *handler) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL *isSuspended) override { return E_NOTIMPL; }
    // No mapping is recorded, so a later Navigate to the mapped host has nothing to resolve
    // against. An override that keeps mappings must copy hostName and folderPath, since the
    // caller's buffers need only last for the call.
    HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
        LPCWSTR hostName, LPCWSTR folderPath, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler *eventHandler,
                                               EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler *eventHandler,
                                                   EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
};

// Fills in three generations of the settings interface at once. The user agent pair comes from
// version 2 and the browser accelerator keys pair from version 3; the rest is the first interface.
// Getters and setters are independent and no value is remembered, so a put followed by a get fails
// twice instead of returning what was set. An override that accepts a setting should store it if a
// test is to read it back.
class UnimplementedSettings3 : public ICoreWebView2Settings3 {
public:
    HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL *isScriptEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL *isWebMessageEnabled) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    get_AreDefaultScriptDialogsEnabled(BOOL *areDefaultScriptDialogsEnabled) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    put_AreDefaultScriptDialogsEnabled(BOOL areDefaultScriptDialogsEnabled) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL *isStatusBarEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL *areDevToolsEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL *enabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL *allowed) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL *enabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL *enabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR *value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL *value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override { return E_NOTIMPL; }
};

class UnimplementedWebResourceRequestedEventArgs : public ICoreWebView2WebResourceRequestedEventArgs {
public:
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest **request) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse **response) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse *response) override {
        return E_NOTIMPL;
    }
    // No deferral is created, so a handler that wants to answer later gets an error at once. To
    // support late answers, an override returns an object derived from the deferral class at the
    // end and waits for its Complete before it reads the response.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral **deferral) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT *context) override {
        return E_NOTIMPL;
    }
};

// Describes one request for the resource arguments above. Strings from get_Uri and get_Method
// would be owned by the caller, so an override returns a fresh copy on each call, not a pointer
// into its own storage, which the caller would then free.
class UnimplementedWebResourceRequest : public ICoreWebView2WebResourceRequest {
public:
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR *uri) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR *method) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream **content) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream *content) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders **headers) override {
        return E_NOTIMPL;
    }
};

class UnimplementedWebResourceResponse : public ICoreWebView2WebResourceResponse {
public:
    HRESULT STDMETHODCALLTYPE get_Content(IStream **content) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream *content) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders **headers) override {
        return E_NOTIMPL;
    }
    // On failure statusCode keeps its old contents. A caller that starts with int code = 200 and
    // skips the HRESULT check would read 200 although no status was supplied.
    HRESULT STDMETHODCALLTYPE get_StatusCode(int *statusCode) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR *reasonPhrase) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) override { return E_NOTIMPL; }
};

// Cancellation travels through this object: the handler calls put_Cancel, and whoever raised the
// event reads the decision afterwards. An override must therefore store the flag and look at it
// after Invoke returns. Keeping the handler's result and the cancel flag apart matters, because a
// handler can return S_OK and still have cancelled.
class UnimplementedNavigationStartingEventArgs : public ICoreWebView2NavigationStartingEventArgs {
public:
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR *uri) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL *isUserInitiated) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL *isRedirected) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders **requestHeaders) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL *cancel) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64 *navigationId) override { return E_NOTIMPL; }
};

// Reached through get_Headers on a request or get_RequestHeaders on a navigation. The lookup
// methods do not call one another, so overriding GetHeader leaves Contains and the iterator
// failing. HTTP header names are case-insensitive, and an override that searches by name should
// compare them that way.
class UnimplementedHttpRequestHeaders : public ICoreWebView2HttpRequestHeaders {
public:
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR *value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name,
                                         ICoreWebView2HttpHeadersCollectionIterator **value) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL *value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator **value) override {
        return E_NOTIMPL;
    }
};

// Carries the handler's decision about a popup: a replacement view through put_NewWindow, or
// put_Handled to say the request has been dealt with. An override records these and checks them
// once the handler has returned or its deferral has completed. A stored view needs an AddRef of
// its own.
class UnimplementedNewWindowRequestedEventArgs : public ICoreWebView2NewWindowRequestedEventArgs {
public:
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR *uri) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2 *newWindow) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2 **newWindow) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL *handled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL *isUserInitiated) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral **deferral) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures **value) override {
        return E_NOTIMPL;
    }
};

class UnimplementedPermissionRequestedEventArgs : public ICoreWebView2PermissionRequestedEventArgs {
public:
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR *uri) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND *permissionKind) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL *isUserInitiated) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE *state) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral **deferral) override { return E_NOTIMPL; }
};

class UnimplementedScriptDialogOpeningEventArgs : public ICoreWebView2ScriptDialogOpeningEventArgs {
public:
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR *uri) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND *kind) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Message(LPWSTR *message) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Accept() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR *defaultText) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR *resultText) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR resultText) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral **deferral) override { return E_NOTIMPL; }
};

// Links the download event to its operation and lets the handler cancel, redirect the file or mark
// the event as handled. These are three independent outputs; put_Cancel in an override should not
// change the handled flag, or a test could not tell which of them the handler set.
class UnimplementedDownloadStartingEventArgs : public ICoreWebView2DownloadStartingEventArgs {
public:
    HRESULT STDMETHODCALLTYPE
    get_DownloadOperation(ICoreWebView2DownloadOperation **downloadOperation) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL *cancel) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR *resultFilePath) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR resultFilePath) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL *handled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral **deferral) override { return E_NOTIMPL; }
};

// Represents the running transfer, which outlives the event arguments that first expose it.
// Progress is observed by registering for a change event and then reading the matching getter, so
// an override should update its stored value before it invokes the handlers; otherwise they would
// read the previous one.
class UnimplementedDownloadOperation : public ICoreWebView2DownloadOperation {
public:
    HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(
        ICoreWebView2BytesReceivedChangedEventHandler *eventHandler, EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler *eventHandler,
                                EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler *eventHandler,
                                               EventRegistrationToken *token) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR *uri) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR *contentDisposition) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR *mimeType) override { return E_NOTIMPL; }
    // Sizes are signed 64-bit values, so files beyond the 32-bit range fit, and WebView2 uses -1
    // for an unknown total. Callers should test for that before working out a percentage.
    HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64 *totalBytesToReceive) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64 *bytesReceived) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR *estimatedEndTime) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR *resultFilePath) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE *downloadState) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON *interruptReason) override {
        return E_NOTIMPL;
    }
    // Cancel, Pause and Resume change nothing here and raise no state event. An override that
    // models them has to keep get_State and get_CanResume in step and notify the handlers
    // registered through add_StateChanged.
    HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanResume(BOOL *canResume) override { return E_NOTIMPL; }
};

// Returned by an overridden GetDeferral, whose holder calls Complete once it has made its
// decision. The override is where the event's source learns that it may read the results and carry
// on. The object may be released right after that call, so whatever the source still needs should
// be kept elsewhere.
class UnimplementedDeferral : public ICoreWebView2Deferral {
public:
    HRESULT STDMETHODCALLTYPE Complete() override { return E_NOTIMPL; }
};

#pragma GCC diagnostic pop

}  // namespace orvanta::wintest::standin
