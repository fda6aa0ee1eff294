// SPDX-License-Identifier: MIT
// The web view of the program the Wine tests run (no WebView2 runtime can be had there): the
// window's client area says, in French, that the web view component is missing. Scripts, events
// and edit commands have no page to go to and are dropped; the committed address is the one asked
// for, so the access rule judges the window as it would with a page in it.
#include <utility>

#include "shell/win32/web_view.hpp"
#include "shell/win32/window_class.hpp"

namespace orvanta::shell::win32 {

namespace {

constexpr const wchar_t* kNoticeClass = L"OrvantaWebViewNotice";
constexpr const wchar_t* kNoticeText =
    L"Le composant d'affichage web (Microsoft Edge WebView2) est manquant.\r\n"
    L"L'interface d'Orvanta ne peut pas s'afficher dans cette fen\u00EAtre.";

LRESULT CALLBACK notice_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_PAINT) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(hwnd, &paint);
    RECT area{};
    ::GetClientRect(hwnd, &area);
    ::FillRect(dc, &area, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    wchar_t text[512];
    const int length = ::GetWindowTextW(hwnd, text, 512);
    HGDIOBJ previous = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    // Centred both ways: measure the wrapped text first, then draw it in the middle.
    RECT measured = area;
    ::InflateRect(&measured, -16, 0);
    ::DrawTextW(dc, text, length, &measured, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    RECT target = area;
    ::InflateRect(&target, -16, 0);
    target.top = area.top + (area.bottom - area.top - (measured.bottom - measured.top)) / 2;
    target.bottom = target.top + (measured.bottom - measured.top);
    ::DrawTextW(dc, text, length, &target, DT_CENTER | DT_WORDBREAK);
    ::SelectObject(dc, previous);
    ::EndPaint(hwnd, &paint);
    return 0;
}

class NoticeView final : public WebView {
public:
    NoticeView(HWND notice, std::function<void()> committed)
        : notice_(notice), committed_(std::move(committed)) {}
    ~NoticeView() override { ::DestroyWindow(notice_); }

    void load(const std::string& address) override {
        address_ = address;
        if (committed_) committed_();
    }
    void eval(const std::string&) override {}
    // The notice stays: it already says that no page can be shown.
    void show_document(const std::string&) override {}
    void deliver_event(const std::string&) override {}
    void take_document_value(const std::string&) override {}  // no page, no relay
    void edit(PredefinedItem) override {}
    std::string committed_address() const override { return address_; }
    void set_bounds(const RECT& bounds) override {
        ::SetWindowPos(notice_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                       bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void focus() override {}

private:
    HWND notice_;
    std::function<void()> committed_;
    std::string address_;
};

}  // namespace

Result<std::unique_ptr<WebView>> create_web_view(HWND parent, const RECT& bounds, WebViewHost host) {
    if (auto registered =
            register_window_class({kNoticeClass, notice_procedure, CS_HREDRAW | CS_VREDRAW, nullptr, true});
        !registered)
        return Error{registered.error()};
    HWND notice = ::CreateWindowExW(0, kNoticeClass, kNoticeText, WS_CHILD | WS_VISIBLE, bounds.left,
                                    bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                                    parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (notice == nullptr) return Error{platform::win32::last_error().message};
    return std::unique_ptr<WebView>(std::make_unique<NoticeView>(notice, std::move(host.committed)));
}

}  // namespace orvanta::shell::win32
