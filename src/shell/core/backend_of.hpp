// SPDX-License-Identifier: MIT
// The core seen from one backend: its window record is `Record` (derived from WindowRecord, with
// the native window and web view), and every hook is given that type. The downcast from the
// core's record happens here, once, so no backend casts a record.
#pragma once

#include <functional>
#include <memory>
#include <ranges>
#include <string>
#include <type_traits>

#include "shell/core/backend_core.hpp"

namespace orvanta::shell::core {

template <class Record>
class BackendOf : public BackendCore {
    static_assert(std::is_base_of_v<WindowRecord, Record>);

public:
    using BackendCore::BackendCore;

    // The record a native callback was handed as its data (a signal's user data).
    static Record& record_from(void* data) { return *static_cast<Record*>(data); }

protected:
    Record* find(detail::WindowId id) const { return as(BackendCore::find(id)); }
    // The registered windows' records, in creation order.
    auto records() const {
        return windows() | std::views::values |
               std::views::transform(
                   [](const std::unique_ptr<WindowRecord>& window) -> Record& { return *as(window.get()); });
    }

    // ---- Hooks of one window: what only the toolkit can do. Main thread. ----
    // The native window and its record, not yet registered: no event of it is reported.
    virtual Result<std::unique_ptr<Record>> make_window_impl(
        const WindowDefinition& definition, std::shared_ptr<const detail::WindowRef> ref) = 0;
    // The registered window is finished: its page asked for, shown when the definition says so.
    virtual void open_window_impl(Record& window, const WindowDefinition& definition) = 0;
    // Show, Hide, Focus, Minimize or Maximize (Close is the core's).
    virtual void apply_request_impl(Record& window, detail::WindowRequest request) = 0;
    virtual void hide_impl(Record& window) = 0;
    // Lets the page hear that it is unloading, then calls `unloaded` (at once by default).
    virtual void unload_page_impl(Record&, std::function<void()> unloaded) { unloaded(); }
    // Destroys the native window; it reports back through window_destroyed.
    virtual void destroy_impl(Record& window) = 0;
    // The record has left the registry: nothing of it may call back into the core any more.
    virtual void release_impl(Record& gone) = 0;
    // The page shown is wanted now (a script for it, the window about to be seen).
    virtual void page_wanted_impl(Record&) {}
    // Runs a script in the page's own world; only after its first commit.
    virtual void eval_impl(Record& window, const std::string& script) = 0;
    // Shows `html` in place of the page, as a document of no origin (the address kNoticeAddress).
    virtual void show_document_impl(Record& window, const std::string& html) = 0;
    // True when the window has a page to send events to.
    virtual bool has_page_impl(const Record& window) const = 0;
    // Runs an event delivery script in the bridge's world of the page.
    virtual void deliver_event_impl(Record& window, const std::string& script) = 0;
    // Hands the committed document's value to the page's relay, where the page cannot read it
    // (a WebKit relay: bridge::document_value_script in the bridge's world).
    virtual void hand_document_value_impl(Record& window, const std::string& value) = 0;
    virtual void edit_impl(Record& window, PredefinedItem item) = 0;
    // The address of the document shown, as the engine gives it.
    virtual std::string committed_address_impl(const Record& window) const = 0;
    virtual void ask_impl(Record& window, const Question& question, QuestionAnswer answered) = 0;

private:
    static Record* as(WindowRecord* window) { return static_cast<Record*>(window); }
    static Record& as(WindowRecord& window) { return static_cast<Record&>(window); }
    static const Record& as(const WindowRecord& window) { return static_cast<const Record&>(window); }

    Result<std::unique_ptr<WindowRecord>> make_window_hook(
        const WindowDefinition& definition, std::shared_ptr<const detail::WindowRef> ref) final {
        auto made = make_window_impl(definition, std::move(ref));
        if (!made) return make_error(made.error());
        return std::unique_ptr<WindowRecord>(std::move(made).value());
    }
    void open_window_hook(WindowRecord& window, const WindowDefinition& definition) final {
        open_window_impl(as(window), definition);
    }
    void apply_request_hook(WindowRecord& window, detail::WindowRequest request) final {
        apply_request_impl(as(window), request);
    }
    void hide_hook(WindowRecord& window) final { hide_impl(as(window)); }
    void unload_page_hook(WindowRecord& window, std::function<void()> unloaded) final {
        unload_page_impl(as(window), std::move(unloaded));
    }
    void destroy_hook(WindowRecord& window) final { destroy_impl(as(window)); }
    void release_hook(WindowRecord& gone) final { release_impl(as(gone)); }
    void page_wanted_hook(WindowRecord& window) final { page_wanted_impl(as(window)); }
    void eval_hook(WindowRecord& window, const std::string& script) final { eval_impl(as(window), script); }
    void show_document_hook(WindowRecord& window, const std::string& html) final {
        show_document_impl(as(window), html);
    }
    bool has_page_hook(const WindowRecord& window) const final { return has_page_impl(as(window)); }
    void deliver_event_hook(WindowRecord& window, const std::string& script) final {
        deliver_event_impl(as(window), script);
    }
    void hand_document_value_hook(WindowRecord& window, const std::string& value) final {
        hand_document_value_impl(as(window), value);
    }
    void edit_hook(WindowRecord& window, PredefinedItem item) final { edit_impl(as(window), item); }
    std::string committed_address_hook(const WindowRecord& window) const final {
        return committed_address_impl(as(window));
    }
    void ask_hook(WindowRecord& window, const Question& question, QuestionAnswer answered) final {
        ask_impl(as(window), question, std::move(answered));
    }
};

}  // namespace orvanta::shell::core
