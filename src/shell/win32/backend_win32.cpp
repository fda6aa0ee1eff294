// SPDX-License-Identifier: MIT
// The Win32 backend's start (classes, task window, icons, accelerators, facilities) and the web
// view's side of the core's hooks: scripts, events, edit commands, the page's address.
#include "shell/win32/backend_win32.hpp"

#include <cctype>
#include <utility>

namespace orvanta::shell::win32 {

using detail::WindowId;

Win32Backend::Win32Backend(ShellConfig config)
    : core::BackendCore(std::move(config)), commands_(this->config().application_menu) {}

Win32Backend::~Win32Backend() {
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
    if (!task_window) return Error{task_window.error()};
    task_window_ = task_window.value();
    accelerators_ = create_edit_accelerators();
    if (accelerators_ == nullptr)
        return Error{"cannot create the accelerator table: " + platform::win32::last_error().message};
    install_facilities(dispatcher(), config());
    // File work may leave the main thread; windows, dialogs and events stay on it.
    dispatcher().run_off_main_thread(config().handlers.command_off_main_thread, {"fs"});
    return {};
}

WebViewHost Win32Backend::view_host(const WindowDefinition& definition, WindowId id) {
    WebViewHost host;
    host.window_label = definition.label;
    host.transparent = definition.transparent;
    std::weak_ptr<Win32Backend> weak = weak_self<Win32Backend>();
    host.bridge_request = [weak, id](std::string_view request, std::function<void(CommandResult)> answer) {
        auto backend = weak.lock();
        if (!backend) {
            answer(make_error("the shell has ended"));
            return;
        }
        backend->bridge_request(id, request, std::move(answer));
    };
    host.serve_page = [weak](std::string_view path) {
        auto backend = weak.lock();
        return backend ? backend->serve_page(path) : bridge::page_not_found(path);
    };
    host.committed = [weak, id] {
        if (auto backend = weak.lock()) backend->view_committed(id);
    };
    return host;
}

void Win32Backend::view_committed(WindowId id) {
    if (Win32WindowRecord* window = find_win32(id)) first_page_committed(*window);
}

void Win32Backend::bridge_request(WindowId id, std::string_view request,
                                  std::function<void(CommandResult)> answer) {
    Win32WindowRecord* window = find_win32(id);
    if (window == nullptr) {
        answer(make_error("the window has closed"));
        return;
    }
    call(request, location_of(*window), std::move(answer));
}

void Win32Backend::eval_impl(core::WindowRecord& window, const std::string& script) {
    if (auto& view = static_cast<Win32WindowRecord&>(window).view) view->eval(script);
}

void Win32Backend::show_document_impl(core::WindowRecord& window, const std::string& html) {
    if (auto& view = static_cast<Win32WindowRecord&>(window).view) view->show_document(html);
}

bool Win32Backend::has_page_impl(const core::WindowRecord& window) const {
    return static_cast<const Win32WindowRecord&>(window).view != nullptr;
}

void Win32Backend::deliver_event_impl(core::WindowRecord& window, const std::string& script) {
    static_cast<Win32WindowRecord&>(window).view->deliver_event(script);
}

void Win32Backend::edit_impl(core::WindowRecord& window, PredefinedItem item) {
    if (auto& view = static_cast<Win32WindowRecord&>(window).view) view->edit(item);
}

std::string Win32Backend::committed_address_impl(const core::WindowRecord& window) const {
    const auto& view = static_cast<const Win32WindowRecord&>(window).view;
    return view ? view->committed_address() : std::string();
}

}  // namespace orvanta::shell::win32
