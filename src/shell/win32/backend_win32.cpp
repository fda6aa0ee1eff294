// SPDX-License-Identifier: MIT
#include "shell/win32/backend_win32.hpp"

#include <cctype>
#include <cmath>
#include <utility>
#include <vector>

#include "common/log.hpp"

namespace orvanta::shell::win32 {

using detail::WindowId;
using detail::WindowRef;
using detail::WindowRequest;
using platform::win32::widen;

namespace {

constexpr const wchar_t* kTaskClass = L"OrvantaTasks";
// The program's icon resource (src/app/orvanta.rc.in); test programs have none.
constexpr WORD kApplicationIconResource = 1;

// ---- Posting to the main thread -------------------------------------------------------------

LRESULT CALLBACK task_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == TaskQueue::kWakeMessage) {
        if (auto* queue = reinterpret_cast<TaskQueue*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
            queue->drain();
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

void TaskQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (scheduled_ || target_ == nullptr) return;
    scheduled_ = ::PostMessageW(target_, kWakeMessage, 0, 0) != FALSE;
}

void TaskQueue::drain() {
    // A bounded batch per message, so a flood from a worker thread cannot starve input and painting.
    for (int i = 0; i < 64; ++i) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                scheduled_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
    std::lock_guard lock(mutex_);
    scheduled_ = target_ != nullptr && ::PostMessageW(target_, kWakeMessage, 0, 0) != FALSE;
}

void TaskQueue::detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
    scheduled_ = false;
}

// ---- The window procedure -------------------------------------------------------------------

namespace {

Window* window_of(HWND hwnd) { return reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
    Window* window = window_of(hwnd);
    if (window == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
        case WM_CLOSE:
            // The handler never keeps the window: it is destroyed once the handler returns.
            window->backend->close_requested(*window);
            return 0;
        case WM_DESTROY:
            window->backend->window_destroyed(*window);
            return 0;
        case WM_SIZE:
            window->backend->resized(*window);
            return 0;
        case WM_MOVE:
            window->backend->moved(*window, static_cast<short>(LOWORD(lparam)),
                                   static_cast<short>(HIWORD(lparam)));
            return 0;
        case WM_ACTIVATE:
            window->backend->report(*window, LOWORD(wparam) == WA_INACTIVE ? WindowEventKind::Unfocused
                                                                           : WindowEventKind::Focused);
            break;
        case WM_SETFOCUS:
            if (window->view) window->view->focus();
            return 0;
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

Result<void> register_class(const WNDCLASSEXW& definition) {
    if (::RegisterClassExW(&definition) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return {};
    return Error{"cannot register the window class: " + platform::win32::last_error().message};
}

// The class has no icon of its own: each window gets the backend's icons with WM_SETICON, and a
// class outlives any one backend (and the icons it owns).
Result<void> register_classes() {
    WNDCLASSEXW windows{};
    windows.cbSize = sizeof windows;
    windows.style = CS_HREDRAW | CS_VREDRAW;
    windows.lpfnWndProc = window_procedure;
    windows.hInstance = ::GetModuleHandleW(nullptr);
    windows.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windows.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windows.lpszClassName = kWindowClass;
    if (auto done = register_class(windows); !done) return done;

    WNDCLASSEXW tasks{};
    tasks.cbSize = sizeof tasks;
    tasks.lpfnWndProc = task_window_procedure;
    tasks.hInstance = ::GetModuleHandleW(nullptr);
    tasks.lpszClassName = kTaskClass;
    return register_class(tasks);
}

HICON resource_icon(int size) {
    return static_cast<HICON>(::LoadImageW(
        ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kApplicationIconResource), IMAGE_ICON, size, size, 0));
}

// The RGBA icon of the configuration as a Win32 icon (BGRA, premultiplication not needed).
HICON rgba_icon(const ShellConfig& config) {
    const auto expected =
        static_cast<std::size_t>(config.icon_width) * static_cast<std::size_t>(config.icon_height) * 4;
    if (config.icon_width <= 0 || config.icon_height <= 0 || config.icon_rgba.size() != expected)
        return nullptr;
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

// ---- The backend ----------------------------------------------------------------------------

Win32Backend::Win32Backend(ShellConfig config)
    : config_(std::move(config)),
      dispatcher_(config_.security.remote_access, config_.handlers.page_command,
                  [this](const std::string& event, const nlohmann::json& payload) {
                      // A page's event is also a signal a worker thread may be waiting for (the launcher
                      // waits for the splash page to listen before it sends its first event).
                      page_signals()->raise(event);
                      emit_json(event, payload);
                  }),
      commands_(config_.application_menu) {}

Win32Backend::~Win32Backend() {
    destroy_all();
    if (tasks_) tasks_->detach();
    if (task_window_ != nullptr) ::DestroyWindow(task_window_);
    if (accelerators_ != nullptr) ::DestroyAcceleratorTable(accelerators_);
    if (big_icon_ != nullptr) ::DestroyIcon(big_icon_);
    if (small_icon_ != nullptr) ::DestroyIcon(small_icon_);
}

Result<void> Win32Backend::start() {
    big_icon_ = resource_icon(::GetSystemMetrics(SM_CXICON));
    small_icon_ = resource_icon(::GetSystemMetrics(SM_CXSMICON));
    if (big_icon_ == nullptr) big_icon_ = rgba_icon(config_);
    if (small_icon_ == nullptr) small_icon_ = rgba_icon(config_);
    if (auto registered = register_classes(); !registered) return registered;

    task_window_ = ::CreateWindowExW(0, kTaskClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     ::GetModuleHandleW(nullptr), nullptr);
    if (task_window_ == nullptr)
        return Error{"cannot create the task window: " + platform::win32::last_error().message};
    tasks_ = std::make_shared<TaskQueue>(task_window_);
    ::SetWindowLongPtrW(task_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tasks_.get()));

    accelerators_ = create_edit_accelerators();
    if (accelerators_ == nullptr)
        return Error{"cannot create the accelerator table: " + platform::win32::last_error().message};
    install_facilities(dispatcher_, config_);
    return {};
}

void Win32Backend::destroy_all() {
    tearing_down_ = true;
    std::vector<HWND> doomed;
    for (auto& [id, window] : windows_) doomed.push_back(window->hwnd);
    for (HWND hwnd : doomed) ::DestroyWindow(hwnd);
}

void Win32Backend::run_end_handler() {
    if (ended_from_outside_) return;
    ended_from_outside_ = true;
    if (config_.handlers.end_requested && app_ != nullptr) config_.handlers.end_requested(*app_);
}

void Win32Backend::end_from_outside(int exit_status) {
    if (ended_from_outside_) return;
    exit_status_ = exit_status;
    run_end_handler();
    destroy_all();
    // The last window's WM_DESTROY ends a running loop; a loop not yet started finds no window.
}

void Win32Backend::post(std::function<void()> task) {
    if (tasks_) tasks_->post(std::move(task));
}

Window* Win32Backend::find(WindowId id) const {
    auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.get();
}

Window* Win32Backend::find(HWND hwnd) const {
    for (const auto& [id, window] : windows_) {
        if (window->hwnd == hwnd) return window.get();
    }
    return nullptr;
}

std::shared_ptr<const WindowRef> Win32Backend::find_window(const std::string& label) const {
    for (const auto& [id, window] : windows_) {
        if (window->ref->label == label) return window->ref;
    }
    return nullptr;
}

void Win32Backend::set_icons(HWND hwnd) const {
    if (big_icon_ != nullptr) ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_));
    if (small_icon_ != nullptr)
        ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
}

Result<std::shared_ptr<const WindowRef>> Win32Backend::create_window(const WindowDefinition& definition) {
    if (definition.label.empty()) return make_error("a window needs a label");
    if (find_window(definition.label)) {
        return make_error("a window labelled \"" + definition.label + "\" already exists");
    }
    auto window = std::make_unique<Window>();
    window->backend = this;
    auto ref = std::make_shared<WindowRef>();
    ref->label = definition.label;
    ref->id = next_id_++;
    ref->backend = weak_from_this();
    window->ref = ref;

    HMENU menu = nullptr;
    if (definition.menu == WindowMenu::Application && !config_.application_menu.menus.empty()) {
        menu = create_menu_bar(config_.application_menu);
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

    WebViewHost host;
    host.window_label = definition.label;
    host.transparent = definition.transparent;
    std::weak_ptr<Win32Backend> weak = weak_from_this();
    host.bridge_request = [weak, id = ref->id](std::string_view request) -> CommandResult {
        auto backend = weak.lock();
        if (!backend) return make_error("the shell has ended");
        return backend->bridge_request(id, request);
    };
    host.serve_page = [weak](std::string_view path) {
        auto backend = weak.lock();
        return backend ? backend->serve_page(path) : bridge::page_not_found(path);
    };
    auto view = create_web_view(hwnd, client_rect(hwnd), std::move(host));
    if (!view) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // never announced: no events
        ::DestroyWindow(hwnd);
        return make_error("cannot create the web view of \"" + definition.label + "\": " + view.error());
    }
    window->view = std::move(view).value();

    Window& created = *window;
    windows_.emplace(ref->id, std::move(window));
    RECT bounds{};
    ::GetWindowRect(hwnd, &bounds);
    created.x = bounds.left;
    created.y = bounds.top;
    const RECT client = client_rect(hwnd);
    created.width = client.right;
    created.height = client.bottom;
    created.ready = true;

    created.view->load(bridge::page_address(definition.page));
    if (definition.visible) ::ShowWindow(hwnd, SW_SHOWNORMAL);
    return std::shared_ptr<const WindowRef>(ref);
}

int Win32Backend::run_loop() {
    // A shell whose windows are all gone already has nothing to wait for.
    if (windows_.empty()) return exit_status_;
    running_ = true;
    MSG message{};
    int status = 0;
    for (;;) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            status = static_cast<int>(message.wParam);
            break;
        }
        if (got == -1) break;  // only for an invalid window filter, which there is none of
        if (translate_accelerator(message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    running_ = false;
    return ended_from_outside_ ? exit_status_ : status;
}

bool Win32Backend::translate_accelerator(MSG& message) const {
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
    if (message.hwnd == nullptr || accelerators_ == nullptr) return false;
    // Keys typed anywhere in a window (its view included) count for that window's menu.
    HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
    const Window* window = find(root);
    if (window == nullptr || !window->has_menu) return false;
    return ::TranslateAcceleratorW(root, accelerators_, &message) != 0;
}

void Win32Backend::report(const Window& window, WindowEventKind kind) {
    // Nothing is reported once ended from outside: a close during the end handler must not start
    // the stop sequence a second time.
    if (tearing_down_ || ended_from_outside_ || !window.ready || !config_.handlers.window_event ||
        app_ == nullptr)
        return;
    config_.handlers.window_event(WindowEvent{WindowHandle(window.ref), kind, *app_});
}

void Win32Backend::close_requested(Window& window) {
    const WindowId id = window.ref->id;
    // The window leaves the screen at once: the user asked for it to go, and the stop sequence
    // that the handler may run should not keep a frozen window in sight.
    ::ShowWindow(window.hwnd, SW_HIDE);
    report(window, WindowEventKind::CloseRequested);
    // The handler may have let the window go (a nested loop, a dialog); `window` may be gone, so
    // look it up again by its id.
    if (Window* still = find(id)) ::DestroyWindow(still->hwnd);
}

void Win32Backend::window_destroyed(Window& window) {
    ::SetWindowLongPtrW(window.hwnd, GWLP_USERDATA, 0);
    auto found = windows_.find(window.ref->id);
    if (found == windows_.end()) return;
    std::unique_ptr<Window> gone = std::move(found->second);
    windows_.erase(found);
    gone->view.reset();
    report(*gone, WindowEventKind::Destroyed);
    if (windows_.empty() && running_) ::PostQuitMessage(0);
}

void Win32Backend::command(Window& window, UINT number) {
    const std::optional<MenuCommand> picked = window.has_menu ? commands_.find(number) : std::nullopt;
    if (!picked) return;
    if (const auto* item = std::get_if<PredefinedItem>(&*picked)) {
        if (window.view) window.view->edit(*item);
        return;
    }
    if (config_.handlers.menu_command)
        config_.handlers.menu_command(MenuEvent{WindowHandle(window.ref), std::get<std::string>(*picked)});
}

void Win32Backend::resized(Window& window) {
    const RECT client = client_rect(window.hwnd);
    if (window.view) window.view->set_bounds(client);
    if (client.right == window.width && client.bottom == window.height) return;
    window.width = client.right;
    window.height = client.bottom;
    report(window, WindowEventKind::Resized);
}

void Win32Backend::moved(Window& window, int x, int y) {
    if (x == window.x && y == window.y) return;
    window.x = x;
    window.y = y;
    report(window, WindowEventKind::Moved);
}

void Win32Backend::eval(WindowId id, const std::string& script) {
    if (Window* window = find(id); window != nullptr && window->view) window->view->eval(script);
}

void Win32Backend::emit(const std::string& event, const std::string& payload) { emit_json(event, payload); }

void Win32Backend::emit_json(const std::string& event, const nlohmann::json& payload) {
    const std::string script = bridge::event_delivery_script(event, payload);
    for (const auto& [id, window] : windows_) {
        // Pages outside the access rule may not listen, so they are not sent anything either.
        if (!window->view || !bridge::check_access(location_of(*window), config_.security.remote_access))
            continue;
        window->view->deliver_event(script);
    }
}

void Win32Backend::request(WindowId id, WindowRequest request) {
    Window* window = find(id);
    if (window == nullptr) return;
    HWND hwnd = window->hwnd;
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
        case WindowRequest::Close:
            close_requested(*window);
            break;
        case WindowRequest::Minimize:
            ::ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case WindowRequest::Maximize:
            ::ShowWindow(hwnd, SW_MAXIMIZE);
            break;
    }
}

AddressParts split_address(std::string_view address) {
    AddressParts parts;
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return parts;
    for (char c : address.substr(0, colon)) {
        const bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        if (!allowed) return parts;
        parts.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string_view rest = address.substr(colon + 1);
    if (!rest.starts_with("//")) return parts;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        host = close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    for (char c : host) parts.host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return parts;
}

bridge::PageLocation Win32Backend::location_of(const Window& window) const {
    bridge::PageLocation location;
    location.window_label = window.ref->label;
    if (window.view) location.address = window.view->committed_address();
    AddressParts parts = split_address(location.address);
    location.scheme = std::move(parts.scheme);
    location.host = std::move(parts.host);
    return location;
}

CommandResult Win32Backend::bridge_request(WindowId id, std::string_view request) {
    Window* window = find(id);
    if (window == nullptr) return make_error("the window has closed");
    return dispatcher_.handle(request, location_of(*window));
}

bridge::ServedPage Win32Backend::serve_page(std::string_view raw_path) const {
    const std::string path = raw_path.empty() ? std::string("/") : std::string(raw_path);
    std::optional<CompiledPage> page = config_.pages ? config_.pages(path) : std::nullopt;
    if (!page) return bridge::page_not_found(path);
    std::string nonce;
    if (page->body.find(kStyleNoncePlaceholder) != std::string::npos) {
        auto made = bridge::make_style_nonce();
        if (!made) {
            // Serving the page with its placeholder would leave its style without a valid nonce.
            log::err("[Security] no random nonce for " + path + ": " + made.error());
            bridge::ServedPage failed;
            failed.status = 500;
            failed.content_type = "text/plain; charset=utf-8";
            failed.body = "No random source for " + path + "\n";
            return failed;
        }
        nonce = std::move(made.value());
    }
    return bridge::serve_compiled_page(*page, config_.security, nonce);
}

}  // namespace orvanta::shell::win32
