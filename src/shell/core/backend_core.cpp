// SPDX-License-Identifier: MIT
#include "shell/core/backend_core.hpp"

#include <utility>
#include <vector>

#include "platform/log.hpp"
#include "shell/page_address.hpp"

namespace orvanta::shell::core {

using detail::WindowId;
using detail::WindowRef;
using detail::WindowRequest;

BackendCore::BackendCore(ShellConfig config)
    : config_(std::move(config)),
      dispatcher_(config_.security.remote_access, config_.handlers.page_command,
                  [this](const std::string& event, const nlohmann::json& payload) {
                      // An emitted event is also a signal a worker thread may be waiting for (the
                      // launcher waits for the splash page to listen before it sends its first event).
                      page_signals()->raise(event);
                      emit_json(event, payload);
                  }),
      calls_(std::make_unique<bridge::CallQueue>(
          [tasks = tasks_](std::function<void()> task) { tasks->post(std::move(task)); })) {}

// ---- The registry -----------------------------------------------------------------------------

WindowRecord* BackendCore::find(WindowId id) const {
    auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.get();
}

std::shared_ptr<const WindowRef> BackendCore::find_window(const std::string& label) const {
    for (const auto& [id, window] : windows_) {
        if (window->ref->label == label) return window->ref;
    }
    return nullptr;
}

Result<std::shared_ptr<const WindowRef>> BackendCore::create_window(const WindowDefinition& definition) {
    if (definition.label.empty()) return make_error("a window needs a label");
    if (find_window(definition.label)) {
        return make_error("a window labelled \"" + definition.label + "\" already exists");
    }
    auto ref = std::make_shared<WindowRef>();
    ref->label = definition.label;
    ref->id = next_id_++;
    ref->backend = weak_from_this();
    auto made = make_window_hook(definition, ref);
    if (!made) return make_error(made.error());
    WindowRecord& created = *made.value();
    created.ref = ref;
    windows_.emplace(ref->id, std::move(made).value());
    created.ready = true;
    open_window_hook(created, definition);
    return std::shared_ptr<const WindowRef>(ref);
}

void BackendCore::destroy_all() {
    tearing_down_ = true;
    std::vector<WindowId> doomed;
    for (const auto& [id, window] : windows_) doomed.push_back(id);
    for (WindowId id : doomed) {
        if (WindowRecord* window = find(id)) destroy_hook(*window);
    }
    all_destroyed_impl();
}

// ---- The loop and its end -------------------------------------------------------------------

int BackendCore::run() {
    // A shell whose windows are all gone already has nothing to wait for.
    if (windows_.empty()) return exit_status_;
    const int status = run_loop_impl();
    return end_requested_ ? exit_status_ : status;
}

void BackendCore::run_end_requested() {
    if (end_requested_) return;
    end_requested_ = true;
    if (config_.handlers.end_requested && app_ != nullptr) config_.handlers.end_requested(*app_);
}

bool BackendCore::end_from_outside(int exit_status) {
    if (end_requested_) return false;
    exit_status_ = exit_status;
    run_end_requested();
    const bool had_windows = !windows_.empty();
    destroy_all();
    // The last window's destruction ends a running loop; without any, it is ended here.
    if (!had_windows) quit_loop_impl();
    return true;
}

// ---- What the native side reports -----------------------------------------------------------

void BackendCore::report(const WindowRecord& window, WindowEventKind kind) {
    // Nothing is reported once ended from outside: a close during the end handler must not start
    // the stop sequence a second time.
    if (tearing_down_ || end_requested_ || !window.ready || !config_.handlers.window_event ||
        app_ == nullptr)
        return;
    config_.handlers.window_event(WindowEvent{WindowHandle(window.ref), kind, *app_});
}

void BackendCore::moved(WindowRecord& window, int x, int y) {
    if (x == window.x && y == window.y) return;
    window.x = x;
    window.y = y;
    report(window, WindowEventKind::Moved);
}

void BackendCore::resized(WindowRecord& window, int width, int height) {
    if (width == window.width && height == window.height) return;
    window.width = width;
    window.height = height;
    report(window, WindowEventKind::Resized);
}

void BackendCore::close_requested(WindowRecord& window) {
    // The page hears that it is closing before anything else happens, as it would in a browser;
    // a second request meanwhile is the same close.
    if (window.closing) return;
    window.closing = true;
    // The window leaves the screen at once: the user asked for it to go, and neither the page's
    // unload nor the stop sequence that follows should keep a frozen window in sight.
    hide_hook(window);
    unload_page_hook(window, [weak = weak_from_this(), id = window.ref->id] {
        auto backend = weak.lock();
        if (WindowRecord* still = backend ? backend->find(id) : nullptr) backend->close_unloaded(*still);
    });
}

void BackendCore::close_unloaded(WindowRecord& window) {
    const WindowId id = window.ref->id;
    report(window, WindowEventKind::CloseRequested);
    // The handler may have let the window go (a nested loop, a dialog); `window` may be gone, so
    // look it up again by its id.
    if (WindowRecord* still = find(id)) destroy_hook(*still);
}

void BackendCore::window_destroyed(WindowRecord& window) {
    auto found = windows_.find(window.ref->id);
    if (found == windows_.end()) return;
    std::unique_ptr<WindowRecord> gone = std::move(found->second);
    windows_.erase(found);
    release_hook(*gone);
    report(*gone, WindowEventKind::Destroyed);
    if (windows_.empty()) quit_loop_impl();
}

void BackendCore::menu_item(const WindowRecord& window, const std::string& id) {
    if (config_.handlers.menu_command) config_.handlers.menu_command(MenuEvent{WindowHandle(window.ref), id});
}

// ---- Requests from the application ----------------------------------------------------------

void BackendCore::request(WindowId id, WindowRequest request) {
    WindowRecord* window = find(id);
    if (window == nullptr) return;
    if (request == WindowRequest::Close) {
        close_requested(*window);
        return;
    }
    // A window about to be seen needs its page now.
    if (request == WindowRequest::Show || request == WindowRequest::Focus) page_wanted_hook(*window);
    apply_request_hook(*window, request);
}

void BackendCore::ask(WindowId id, const Question& question, QuestionAnswer answered) {
    WindowRecord* window = find(id);
    if (window == nullptr || tearing_down_) return;
    ask_hook(*window, question, std::move(answered));
}

void BackendCore::eval(WindowId id, const std::string& script) {
    WindowRecord* window = find(id);
    if (window == nullptr) return;
    if (!window->scripts_may_run) {
        page_wanted_hook(*window);
        window->held_scripts.push_back(script);
        return;
    }
    eval_hook(*window, script);
}

void BackendCore::show_document(WindowId id, const std::string& html) {
    WindowRecord* window = find(id);
    if (window == nullptr) return;
    // What the document replaces is no longer wanted: scripts held for it go with it.
    window->held_scripts.clear();
    show_document_hook(*window, html);
}

void BackendCore::first_page_committed(WindowRecord& window) {
    if (window.scripts_may_run) return;
    window.scripts_may_run = true;
    const std::vector<std::string> scripts = std::move(window.held_scripts);
    window.held_scripts.clear();
    for (const std::string& script : scripts) eval_hook(window, script);
}

// ---- Pages ----------------------------------------------------------------------------------

void BackendCore::emit_json(const std::string& event, const nlohmann::json& payload) {
    for (const auto& [id, window] : windows_) {
        // Pages outside the access rule may not listen, so they are not sent anything either.
        if (!has_page_hook(*window) ||
            !bridge::check_access(location_of(*window), config_.security.remote_access))
            continue;
        // Named for the document judged now: should another have replaced it by the time the
        // script runs, its relay drops the event.
        deliver_event_hook(*window, bridge::event_delivery_script(event, payload, window->document_value));
    }
}

bridge::PageLocation BackendCore::location_of(const WindowRecord& window) const {
    bridge::PageLocation location;
    location.window_label = window.ref->label;
    location.address = committed_address_hook(window);
    if (ParsedAddress parsed = parse_address(location.address); parsed.valid) {
        location.scheme = std::move(parsed.scheme);
        location.host = std::move(parsed.host);
    }
    return location;
}

bridge::ServedPage BackendCore::serve_page(std::string_view raw_path) const {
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

bool has_usable_icon(const ShellConfig& config) {
    const auto expected =
        static_cast<std::size_t>(config.icon_width) * static_cast<std::size_t>(config.icon_height) * 4;
    return config.icon_width > 0 && config.icon_height > 0 && config.icon_rgba.size() == expected;
}

}  // namespace orvanta::shell::core
