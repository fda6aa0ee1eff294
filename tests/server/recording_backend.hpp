// SPDX-License-Identifier: MIT
// A shell backend without windows for the lifecycle tests: it carries out posted requests at
// once on the posting thread and records each as one readable line, in order.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/backend.hpp"

namespace orvanta::testing {

class RecordingBackend : public shell::detail::Backend,
                         public std::enable_shared_from_this<RecordingBackend> {
public:
    // Lines: "status: <text>", "error: <text>", "eval <label>: <script>", "show <label>", ...
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<shell::WindowDefinition> created() const {
        std::lock_guard lock(mutex_);
        return created_;
    }
    void fail_creation(std::string error) { creation_error_ = std::move(error); }
    // Called with each line as it is recorded, on the thread that sent the request: lets a test
    // act at an exact point of a sequence (the user closing a window just then).
    void on_record(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }

    // A window handle as the shell would give it; the window need not be created first.
    shell::WindowHandle add_window(const std::string& label) {
        std::lock_guard lock(mutex_);
        return shell::WindowHandle(add_locked(label));
    }

    void post(std::function<void()> task) override { task(); }

    Result<std::shared_ptr<const shell::detail::WindowRef>> create_window(
        const shell::WindowDefinition& definition) override {
        if (!creation_error_.empty()) return Error{creation_error_};
        std::lock_guard lock(mutex_);
        created_.push_back(definition);
        return add_locked(definition.label);
    }

    std::shared_ptr<const shell::detail::WindowRef> find_window(const std::string& label) const override {
        std::lock_guard lock(mutex_);
        for (const auto& [id, ref] : windows_) {
            if (ref->label == label) return ref;
        }
        return nullptr;
    }

    void eval(shell::detail::WindowId window, const std::string& script) override {
        record("eval " + label_of(window) + ": " + script);
    }

    void show_document(shell::detail::WindowId window, const std::string& html) override {
        record("document " + label_of(window) + ": " + html);
    }

    void emit(const std::string& event, const std::string& payload) override {
        if (event == "loading-status") return record("status: " + payload);
        if (event == "loading-error") return record("error: " + payload);
        record("emit " + event + ": " + payload);
    }

    void request(shell::detail::WindowId window, shell::detail::WindowRequest request) override {
        using shell::detail::WindowRequest;
        const char* name = "?";
        switch (request) {
            case WindowRequest::Show:
                name = "show";
                break;
            case WindowRequest::Hide:
                name = "hide";
                break;
            case WindowRequest::Focus:
                name = "focus";
                break;
            case WindowRequest::Close:
                name = "close";
                break;
            case WindowRequest::Minimize:
                name = "minimize";
                break;
            case WindowRequest::Maximize:
                name = "maximize";
                break;
        }
        record(std::string(name) + " " + label_of(window));
    }

    // Recorded as "ask <label>: <text>"; the answer is left to the test (answer()).
    void ask(shell::detail::WindowId window, const shell::Question& question,
             shell::QuestionAnswer answered) override {
        {
            std::lock_guard lock(mutex_);
            pending_answer_ = std::move(answered);
        }
        record("ask " + label_of(window) + ": " + question.text);
    }
    // Answers the last question asked, as the user would.
    void answer(std::optional<std::size_t> button) {
        shell::QuestionAnswer answered;
        {
            std::lock_guard lock(mutex_);
            answered = std::move(pending_answer_);
        }
        if (answered) answered(button);
    }

private:
    std::shared_ptr<const shell::detail::WindowRef> add_locked(const std::string& label) {
        auto ref = std::make_shared<shell::detail::WindowRef>();
        ref->label = label;
        ref->id = ++next_id_;
        ref->backend = weak_from_this();
        windows_[ref->id] = ref;
        return ref;
    }
    std::string label_of(shell::detail::WindowId window) const {
        std::lock_guard lock(mutex_);
        const auto found = windows_.find(window);
        return found == windows_.end() ? "<gone>" : found->second->label;
    }
    void record(std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        }
        if (observer_) observer_(line);
    }

    mutable std::mutex mutex_;
    std::map<shell::detail::WindowId, std::shared_ptr<const shell::detail::WindowRef>> windows_;
    std::vector<std::string> lines_;
    std::vector<shell::WindowDefinition> created_;
    std::string creation_error_;
    std::function<void(const std::string&)> observer_;
    shell::QuestionAnswer pending_answer_;
    shell::detail::WindowId next_id_ = 0;
};

}  // namespace orvanta::testing
