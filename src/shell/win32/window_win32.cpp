// SPDX-License-Identifier: MIT
// The Win32 side of a window: its class and procedure, its styles, placement on its monitor and
// icons, its menu commands, and its creation with its web view.
#include <cmath>
#include <utility>

#include "shell/page_address.hpp"
#include "shell/win32/backend_win32.hpp"
#include "shell/win32/window_class.hpp"

namespace orvanta::shell::win32 {

using detail::WindowId;
using detail::WindowRequest;
using platform::win32::widen;

namespace {

// The program's icon resource (src/app/windows/orvanta.rc.in); test programs have none.
constexpr WORD kApplicationIconResource = 1;

Win32WindowRecord* record_of_window(HWND hwnd) {
    return reinterpret_cast<Win32WindowRecord*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
    Win32WindowRecord* window = record_of_window(hwnd);
    if (window == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
        case WM_CLOSE:
            window->backend->close_requested(*window);
            return 0;
        case WM_DESTROY:
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            window->backend->window_destroyed(*window);
            return 0;
        case WM_SIZE:
            window->backend->client_resized(*window);
            return 0;
        case WM_MOVE:
            if (window->view) window->view->parent_moved();
            window->backend->moved(*window, static_cast<short>(LOWORD(lparam)),
                                   static_cast<short>(HIWORD(lparam)));
            return 0;
        case WM_ACTIVATE:
            window->backend->report(*window, LOWORD(wparam) == WA_INACTIVE ? WindowEventKind::Unfocused
                                                                           : WindowEventKind::Focused);
            break;
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(hwnd, &client);
            if (paint_background(reinterpret_cast<HDC>(wparam), client, window->background)) return 1;
            break;
        }
        case WM_SETFOCUS:
            if (window->view && !window->menu_bar_keyboard) window->view->focus();
            return 0;
        case WM_SYSCOMMAND:
            // The menu bar opened from the keyboard (Alt, F10) reads the keys from this window while
            // its loop runs, which ends before DefWindowProc returns; a page that had the focus
            // (the web view's own window) has it back after.
            if ((wparam & 0xFFF0) == SC_KEYMENU && window->view && !window->menu_bar_keyboard) {
                window->menu_bar_keyboard = true;
                ::SetFocus(hwnd);
                const LRESULT result = ::DefWindowProcW(hwnd, message, wparam, lparam);
                // The loop dispatched other messages too: the window may be gone.
                window = ::IsWindow(hwnd) ? record_of_window(hwnd) : nullptr;
                if (window == nullptr) return result;
                window->menu_bar_keyboard = false;
                if (::GetFocus() == hwnd && window->view) window->view->focus();
                return result;
            }
            break;
        case WM_COMMAND:
            // 0: a menu pick; 1: an accelerator. Controls' notifications are not commands.
            if (HIWORD(wparam) <= 1 && lparam == 0) {
                window->backend->command(*window, LOWORD(wparam));
                return 0;
            }
            break;
        case WM_ENDSESSION:
            // The session ends: once this returns the process may be ended at any moment, so the
            // stop sequence runs here. FALSE means the end was called off.
            if (wparam != FALSE) window->backend->end_from_outside(kSessionEndStatus);
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        default:
            break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

HICON resource_icon(int size) {
    return static_cast<HICON>(::LoadImageW(
        ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kApplicationIconResource), IMAGE_ICON, size, size, 0));
}

// The RGBA icon of the configuration as a Win32 icon (BGRA, premultiplication not needed).
HICON rgba_icon(const ShellConfig& config) {
    if (!core::has_usable_icon(config)) return nullptr;
    const std::size_t expected = config.icon_rgba.size();
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = config.icon_width;
    header.bV5Height = -config.icon_height;  // top-down rows, as the RGBA data
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour =
        ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    auto* pixels = static_cast<unsigned char*>(bits);
    for (std::size_t n = 0; n < expected; n += 4) {
        pixels[n] = config.icon_rgba[n + 2];
        pixels[n + 1] = config.icon_rgba[n + 1];
        pixels[n + 2] = config.icon_rgba[n];
        pixels[n + 3] = config.icon_rgba[n + 3];
    }
    HBITMAP mask = ::CreateBitmap(config.icon_width, config.icon_height, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(mask);
    ::DeleteObject(colour);
    return icon;
}

struct Styles {
    DWORD style;
    DWORD extended;
};

Styles styles_of(const WindowDefinition& definition) {
    Styles styles{WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0};
    if (!definition.decorations) styles.style = WS_POPUP | WS_CLIPCHILDREN;
    if (!definition.resizable) styles.style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    if (definition.always_on_top) styles.extended |= WS_EX_TOPMOST;
    // A layered window is as transparent as a Win32 window gets: the web view's own transparent
    // background shows what is behind it.
    if (definition.transparent) styles.extended |= WS_EX_LAYERED;
    return styles;
}

int physical(double logical, UINT dpi) {
    return static_cast<int>(std::lround(logical * static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI));
}

// Gives the window a client area of the definition's size in logical pixels at the window's
// DPI, and centres it on its monitor's work area when asked.
void place(HWND hwnd, const WindowDefinition& definition, const Styles& styles, bool has_menu) {
    UINT dpi = ::GetDpiForWindow(hwnd);
    if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
    const int client_width = physical(definition.width, dpi);
    const int client_height = physical(definition.height, dpi);
    RECT outer{0, 0, client_width, client_height};
    ::AdjustWindowRectExForDpi(&outer, styles.style, has_menu, styles.extended, dpi);
    int width = outer.right - outer.left;
    int height = outer.bottom - outer.top;
    RECT current{};
    ::GetWindowRect(hwnd, &current);
    int x = current.left;
    int y = current.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    if (definition.centered) {
        x = work.left + (work.right - work.left - width) / 2;
        y = work.top + (work.bottom - work.top - height) / 2;
    }
    ::SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar that wraps onto a second line takes height that the estimate did not count.
    RECT client{};
    ::GetClientRect(hwnd, &client);
    const int more_width = client_width - client.right;
    const int more_height = client_height - client.bottom;
    if (more_width == 0 && more_height == 0) return;
    width += more_width;
    height += more_height;
    if (definition.centered) {
        x = work.left + (work.right - work.left - width) / 2;
        y = work.top + (work.bottom - work.top - height) / 2;
    }
    ::SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT client_rect(HWND hwnd) {
    RECT client{};
    ::GetClientRect(hwnd, &client);
    return client;
}

}  // namespace

Result<void> register_our_window_class() {
    // The class has no icon of its own: each window gets the backend's icons with WM_SETICON, and
    // a class outlives any one backend (and the icons it owns).
    return register_window_class({kWindowClass, window_procedure, CS_HREDRAW | CS_VREDRAW,
                                  reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), true});
}

void Win32Backend::load_icons() {
    big_icon_ = resource_icon(::GetSystemMetrics(SM_CXICON));
    small_icon_ = resource_icon(::GetSystemMetrics(SM_CXSMICON));
    if (big_icon_ == nullptr) big_icon_ = rgba_icon(config());
    if (small_icon_ == nullptr) small_icon_ = rgba_icon(config());
}

void Win32Backend::set_icons(HWND hwnd) const {
    if (big_icon_ != nullptr) ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_));
    if (small_icon_ != nullptr)
        ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
}

Result<std::unique_ptr<Win32WindowRecord>> Win32Backend::make_window_impl(
    const WindowDefinition& definition, std::shared_ptr<const detail::WindowRef> ref) {
    auto window = std::make_unique<Win32WindowRecord>();
    window->backend = this;
    window->ref = std::move(ref);
    window->background = definition.background;
    HMENU menu = nullptr;
    if (definition.menu == WindowMenu::Application && !config().application_menu.menus.empty()) {
        menu = create_menu_bar(config().application_menu);
        if (menu == nullptr) {
            return make_error("cannot create the menu bar of \"" + definition.label +
                              "\": " + platform::win32::last_error().message);
        }
        window->has_menu = true;
    }
    const Styles styles = styles_of(definition);
    HWND hwnd = ::CreateWindowExW(styles.extended, kWindowClass, widen(definition.title).c_str(),
                                  styles.style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  nullptr, menu, ::GetModuleHandleW(nullptr), window.get());
    if (hwnd == nullptr) {
        const Error error = platform::win32::last_error();
        if (menu != nullptr) ::DestroyMenu(menu);
        return make_error("cannot create the window \"" + definition.label + "\": " + error.message);
    }
    window->hwnd = hwnd;
    // Fully opaque as a whole; without attributes a layered window is never drawn.
    if (definition.transparent) ::SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA);
    set_icons(hwnd);
    place(hwnd, definition, styles, window->has_menu);

    auto view = create_web_view(hwnd, client_rect(hwnd), view_host(definition, window->ref->id));
    if (!view) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // never announced: no events
        ::DestroyWindow(hwnd);
        return make_error("cannot create the web view of \"" + definition.label + "\": " + view.error());
    }
    window->view = std::move(view).value();
    return window;
}

void Win32Backend::open_window_impl(Win32WindowRecord& created, const WindowDefinition& definition) {
    RECT bounds{};
    ::GetWindowRect(created.hwnd, &bounds);
    created.x = bounds.left;
    created.y = bounds.top;
    const RECT client = client_rect(created.hwnd);
    created.width = client.right;
    created.height = client.bottom;
    created.view->load(page_address(definition.page));
    if (definition.visible) ::ShowWindow(created.hwnd, SW_SHOWNORMAL);
}

void Win32Backend::apply_request_impl(Win32WindowRecord& window, WindowRequest request) {
    HWND hwnd = window.hwnd;
    switch (request) {
        case WindowRequest::Show:
            ::ShowWindow(hwnd, SW_SHOW);
            break;
        case WindowRequest::Hide:
            ::ShowWindow(hwnd, SW_HIDE);
            break;
        case WindowRequest::Focus:
            if (::IsIconic(hwnd)) ::ShowWindow(hwnd, SW_RESTORE);
            ::SetForegroundWindow(hwnd);
            ::SetFocus(hwnd);
            break;
        case WindowRequest::Minimize:
            ::ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case WindowRequest::Maximize:
            ::ShowWindow(hwnd, SW_MAXIMIZE);
            break;
        case WindowRequest::Close:
            break;  // the core's close flow
    }
}

void Win32Backend::hide_impl(Win32WindowRecord& window) { ::ShowWindow(window.hwnd, SW_HIDE); }

void Win32Backend::destroy_impl(Win32WindowRecord& window) { ::DestroyWindow(window.hwnd); }

void Win32Backend::release_impl(Win32WindowRecord& gone) { gone.view.reset(); }

Win32WindowRecord* Win32Backend::find_win32(HWND hwnd) const {
    for (Win32WindowRecord& window : records()) {
        if (window.hwnd == hwnd) return &window;
    }
    return nullptr;
}

HWND Win32Backend::hwnd_of(WindowId id) const {
    Win32WindowRecord* window = find(id);
    return window != nullptr ? window->hwnd : nullptr;
}

void Win32Backend::command(Win32WindowRecord& window, UINT number) {
    const std::optional<MenuCommand> picked = window.has_menu ? commands_.find(number) : std::nullopt;
    if (!picked) return;
    if (const auto* item = std::get_if<PredefinedItem>(&*picked)) {
        edit_item(window, *item);
        return;
    }
    menu_item(window, std::get<std::string>(*picked));
}

void Win32Backend::client_resized(Win32WindowRecord& window) {
    const RECT client = client_rect(window.hwnd);
    if (window.view) window.view->set_bounds(client);
    resized(window, client.right, client.bottom);
}

}  // namespace orvanta::shell::win32
