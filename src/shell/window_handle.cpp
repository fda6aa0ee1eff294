// SPDX-License-Identifier: MIT
#include <utility>

#include "shell/backend.hpp"

namespace orvanta::shell {

using detail::WindowRequest;

namespace {
// Every request from a handle takes the same path: one post to the main thread, so requests
// from one thread are carried out in the order sent.
template <class Action>
void post_to(const detail::WindowRef& ref, Action action) {
    // With the backend already gone, the action is dropped without an error, so callers get no
    // sign that nothing was sent.
    if (auto backend = ref.backend.lock()) {
        // The closure holds a weak pointer and its own copy of the id, so a queued action neither
        // keeps the backend alive nor needs the handle to outlive it. It is mutable because an
        // action may change its captures, as the one from ask does.
        backend->post([weak = ref.backend, id = ref.id, action = std::move(action)]() mutable {
            // The backend may end between the post and this run, hence the second lock, which also
            // keeps it alive during the action.
            if (auto live = weak.lock()) action(*live, id);
        });
    }
}

void post_request(const detail::WindowRef& ref, WindowRequest request) {
    post_to(ref, [request](detail::Backend& backend, detail::WindowId id) { backend.request(id, request); });
}
}  // namespace

const std::string& WindowHandle::label() const { return ref_->label; }

void WindowHandle::eval(std::string script) const {
    post_to(*ref_, [script = std::move(script)](detail::Backend& backend, detail::WindowId id) {
        backend.eval(id, script);
    });
}

void WindowHandle::show_document(std::string html) const {
    post_to(*ref_, [html = std::move(html)](detail::Backend& backend, detail::WindowId id) {
        backend.show_document(id, html);
    });
}

void WindowHandle::emit(std::string event, std::string payload) const {
    post_to(*ref_, [event = std::move(event), payload = std::move(payload)](detail::Backend& backend,
                                                                            detail::WindowId) {
        // The window id is left unused: the backend is not told which window's handle sent the
        // event.
        backend.emit(event, payload);
    });
}

void WindowHandle::show() const { post_request(*ref_, WindowRequest::Show); }
void WindowHandle::hide() const { post_request(*ref_, WindowRequest::Hide); }
void WindowHandle::focus() const { post_request(*ref_, WindowRequest::Focus); }
void WindowHandle::close() const { post_request(*ref_, WindowRequest::Close); }
void WindowHandle::minimize() const { post_request(*ref_, WindowRequest::Minimize); }
void WindowHandle::maximize() const { post_request(*ref_, WindowRequest::Maximize); }

void WindowHandle::ask(Question question, QuestionAnswer answered) const {
    post_to(*ref_, [question = std::move(question), answered = std::move(answered)](
                       detail::Backend& backend, detail::WindowId id) mutable {
        // The callback is moved out of the closure, so this action is good for one run only.
        backend.ask(id, question, std::move(answered));
    });
}

void WindowHandle::post(std::function<void()> task) const {
    // The task is dropped like any other action once the backend is gone, so nothing may depend on
    // it running. An empty function would throw when called here.
    post_to(*ref_, [task = std::move(task)](detail::Backend&, detail::WindowId) { task(); });
}

Result<WindowHandle> Application::create_window(const WindowDefinition& definition) {
    auto created = backend_->create_window(definition);
    if (!created) return Error{created.error()};
    return WindowHandle(created.value());
}

std::shared_ptr<PageSignals> Application::page_signals() const { return backend_->page_signals(); }

std::optional<WindowHandle> Application::window(const std::string& label) const {
    auto found = backend_->find_window(label);
    // The handle's methods dereference ref_ unchecked, so an unknown label must not become a
    // handle.
    if (!found) return std::nullopt;
    return WindowHandle(found);
}

}  // namespace orvanta::shell
