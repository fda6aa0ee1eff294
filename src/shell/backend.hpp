// SPDX-License-Identifier: MIT
// What a shell backend implements. WindowHandle and Application forward to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "shell/page_signals.hpp"
#include "shell/shell.hpp"

namespace orvanta::shell::detail {

using WindowId = std::uint64_t;

struct WindowRef {
    std::string label;
    WindowId id = 0;
    std::weak_ptr<Backend> backend;
};

enum class WindowRequest { Show, Hide, Focus, Close, Minimize, Maximize };

class Backend {
public:
    virtual ~Backend() = default;

    // Safe from any thread. Runs `task` on the main thread; tasks run in the order posted.
    virtual void post(std::function<void()> task) = 0;

    // Main thread only from here on. Requests for a window that is gone are ignored.
    virtual Result<std::shared_ptr<const WindowRef>> create_window(const WindowDefinition& definition) = 0;
    virtual std::shared_ptr<const WindowRef> find_window(const std::string& label) const = 0;
    virtual void eval(WindowId window, const std::string& script) = 0;
    // Replaces the window's page with `html`, a document of no origin (see WindowHandle).
    virtual void show_document(WindowId window, const std::string& html) = 0;
    virtual void emit(const std::string& event, const std::string& payload) = 0;
    virtual void request(WindowId window, WindowRequest request) = 0;
    // A modal question over the window (see Question); a window that is gone leaves it unasked.
    virtual void ask(WindowId window, const Question& question, QuestionAnswer answered) = 0;

    // The events pages have emitted; a backend raises each one as its page emits it.
    const std::shared_ptr<PageSignals>& page_signals() const { return page_signals_; }

private:
    std::shared_ptr<PageSignals> page_signals_ = std::make_shared<PageSignals>();
};

}  // namespace orvanta::shell::detail
