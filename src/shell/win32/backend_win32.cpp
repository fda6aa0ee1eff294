// SPDX-License-Identifier: MIT
// The Win32 backend's start (classes, task window, icons, accelerators, facilities) and the web
// view's side of the core's hooks: scripts, events, edit commands, the page's address.
#include "shell/win32/backend_win32.hpp"

#include <cctype>
#include <utility>

#include "shell/facilities/facilities.hpp"
#include "shell/win32/default_handler.hpp"
#include "shell/win32/file_dialogs.hpp"

namespace orvanta::shell::win32 {

using detail::WindowId;

// The parameter has been moved from once the base is built, so the menu is read from the base's
// configuration through `this->`.
Win32Backend::Win32Backend(ShellConfig config)
    : BackendOf(std::move(config)), commands_(this->config().application_menu) {}

Win32Backend::~Win32Backend() {
    // Windows go first, then the queue is detached before the task window that was created with it
    // is destroyed. The null tests matter because start() can return early and leave later handles
    // unset.
    destroy_all();
    task_queue()->detach();
    if (task_window_ != nullptr) ::DestroyWindow(task_window_);
    if (accelerators_ != nullptr) ::DestroyAcceleratorTable(accelerators_);
    if (big_icon_ != nullptr) ::DestroyIcon(big_icon_);
    if (small_icon_ != nullptr) ::DestroyIcon(small_icon_);
}

Result<void> Win32Backend::start() {
    load_icons();
    if (auto registered = register_our_window_class(); !registered) return registered;
    auto task_window = create_task_window(task_queue());
    // What was made before a failure stays in its member, and the destructor releases it; no step
    // here cleans up after itself.
    if (!task_window) return Error{task_window.error()};
    task_window_ = task_window.value();
    accelerators_ = create_edit_accelerators();
    if (accelerators_ == nullptr)
        return Error{"cannot create the accelerator table: " + platform::win32::last_error().message};
    // The key must exist before the first view_host call, which copies it into the host.
    auto asset_key = facilities::make_asset_key();
    if (!asset_key) return Error{"cannot draw the asset key: " + asset_key.error()};
    asset_key_ = std::move(asset_key).value();
    // The callback holds the backend weakly, so handing it to the facilities does not prolong the
    // backend's life. The label is looked up at each call, and a backend or window that is gone
    // gives a null handle.
    std::weak_ptr<Win32Backend> weak = weak_self<Win32Backend>();
    install_facilities(dispatcher(), config(), [weak](const std::string& label) -> HWND {
        auto backend = weak.lock();
        auto ref = backend ? backend->find_window(label) : nullptr;
        return ref ? backend->hwnd_of(ref->id) : nullptr;
    });
    // File work may leave the main thread; windows, dialogs and events stay on it.
    dispatcher().run_off_main_thread(config().handlers.command_off_main_thread, {"fs"});
    return {};
}

// The callbacks that need the backend capture a weak pointer to it, and those about the window its
// id, never the record's address. Each call looks both up again, so a callback that outlives its
// window finds nothing instead of a dangling record. The key, security policy and title are plain
// values taken at this moment.
WebViewHost Win32Backend::view_host(const WindowDefinition& definition, WindowId id) {
    WebViewHost host;
    host.window_label = definition.label;
    // A window with even one gradient stop counts as well as a transparent one: an opaque view
    // background would cover what the window paints beneath it.
    host.clear_background = definition.transparent || !definition.background.stops.empty();
    std::weak_ptr<Win32Backend> weak = weak_self<Win32Backend>();
    // `answer` is called with an error when the backend is gone, so the page's command does not
    // stay pending.
    host.relay_message = [weak, id](core::RelayMessage message, std::function<void(CommandResult)> answer) {
        auto backend = weak.lock();
        if (!backend) {
            answer(make_error("the shell has ended"));
            return;
        }
        backend->relay_message_of(id, std::move(message), std::move(answer));
    };
    host.serve_page = [weak](std::string_view path) {
        auto backend = weak.lock();
        return backend ? backend->serve_page(path) : bridge::page_not_found(path);
    };
    host.committed = [weak, id] {
        if (auto backend = weak.lock()) backend->view_committed(id);
    };
    host.interface_language = config().handlers.interface_language;
    host.asset_key = asset_key_;
    host.security = config().security;
    host.application_title = config().identity.name;
    host.open_link = open_with_default_handler;
    // An unknown window yields nullopt, which judge_download refuses before any other test.
    host.page_location = [weak, id]() -> std::optional<bridge::PageLocation> {
        auto backend = weak.lock();
        const Win32WindowRecord* window = backend ? backend->find(id) : nullptr;
        if (window == nullptr) return std::nullopt;
        return backend->location_of(*window);
    };
    // This reads the record's `closing` flag at the time of the call. Such a value lets
    // decide_script_dialog answer a leave-page question without showing it; a window already gone
    // gives false.
    host.page_unloading = [weak, id] {
        auto backend = weak.lock();
        const Win32WindowRecord* window = backend ? backend->find(id) : nullptr;
        return window != nullptr && window->closing;
    };
    host.choose_save_path = [](HWND owner, const std::wstring& title, const std::filesystem::path& suggested) {
        return ask_save_path(owner, SaveDialogOptions{title, suggested, {}});
    };
    return host;
}

void Win32Backend::view_committed(WindowId id) {
    if (Win32WindowRecord* window = find(id)) document_committed(*window);
}

// The window may have closed while the message was on its way, hence the lookup by id. Exactly one
// branch takes `answer`: the error here, or relay_message, which receives it wrapped by
// reply_with.
void Win32Backend::relay_message_of(WindowId id, core::RelayMessage message,
                                    std::function<void(CommandResult)> answer) {
    Win32WindowRecord* window = find(id);
    if (window == nullptr) {
        answer(make_error("the window has closed"));
        return;
    }
    relay_message(*window, std::move(message), core::reply_with(std::move(answer)));
}

// A script for a window that has no view is dropped silently, not queued; show_document_impl,
// hand_document_value_impl and edit_impl do the same.
void Win32Backend::eval_impl(Win32WindowRecord& window, const std::string& script) {
    if (window.view) window.view->eval(script);
}

void Win32Backend::show_document_impl(Win32WindowRecord& window, const std::string& html) {
    if (window.view) window.view->show_document(html);
}

bool Win32Backend::has_page_impl(const Win32WindowRecord& window) const { return window.view != nullptr; }

// Unlike its neighbours, this dereferences the view without a test: call it only for a window
// where has_page_impl is true.
void Win32Backend::deliver_event_impl(Win32WindowRecord& window, const std::string& script) {
    window.view->deliver_event(script);
}

void Win32Backend::hand_document_value_impl(Win32WindowRecord& window, const std::string& value) {
    if (window.view) window.view->take_document_value(value);
}

void Win32Backend::edit_impl(Win32WindowRecord& window, PredefinedItem item) {
    if (window.view) window.view->edit(item);
}

// A window without a view gives an empty address, so callers must be ready for one.
std::string Win32Backend::committed_address_impl(const Win32WindowRecord& window) const {
    return window.view ? window.view->committed_address() : std::string();
}

}  // namespace orvanta::shell::win32
