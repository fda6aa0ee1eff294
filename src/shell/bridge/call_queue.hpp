// SPDX-License-Identifier: MIT
// The order of the page's bridge calls when some of them run away from the main thread. One
// worker thread takes the calls one at a time, in the order they arrive; a call that touches
// windows or the toolkit is handed back to the main thread for its turn, and the worker waits for
// it, so calls never overlap and their answers come back in the order the calls came. A long
// file command then holds up the calls after it, never the windows.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/shell.hpp"

namespace orvanta::shell::bridge {

class CallQueue {
public:
    // Runs a task on the main thread, later, after the tasks posted before it; callable from any
    // thread. It must not hold on to the shell: tasks may still be posted while it is ending.
    using PostToMain = std::function<void(std::function<void()>)>;
    using Work = std::function<CommandResult()>;
    using Deliver = std::function<void(CommandResult)>;

    explicit CallQueue(PostToMain post_to_main);
    // Lets the call in progress and those still queued run to their end (a write is never cut
    // short), without the main thread: a call that needs it is not run. Then joins the worker.
    ~CallQueue();
    CallQueue(const CallQueue&) = delete;
    CallQueue& operator=(const CallQueue&) = delete;

    // Main thread. True when no call is queued or running and every answer has been delivered:
    // a call that arrives now may run at once on the main thread without passing any other.
    bool idle() const;

    // Main thread. `work` runs on the worker after every call pushed before it; `deliver` gets its
    // outcome on the main thread, after the outcomes of those calls. A `work` that throws is
    // answered "page bridge call failed: ..." and the queue goes on.
    void push(Work work, Deliver deliver);

    // Worker thread, from inside a `work`: runs `task` on the main thread and waits for it.
    // Nothing when the queue is ending (the task did not run and never will).
    std::optional<CommandResult> on_main_thread(Work task);

private:
    struct Job {
        Work work;
        Deliver deliver;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Job> jobs;
        bool ending = false;
        std::size_t undelivered = 0;  // main thread only: pushed, answer not yet delivered
    };
    void serve();

    PostToMain post_to_main_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread worker_;
};

}  // namespace orvanta::shell::bridge
