// SPDX-License-Identifier: MIT
// The tasks posted to the main thread: one FIFO whatever thread posts, carried out in bounded
// batches. Only the wake-up belongs to the platform: it asks the event loop to call drain() once,
// soon, on the main thread. The wake-up is asked for only when the queue goes from idle to busy,
// so a flood of posts costs one wake-up, and a post made on the main thread never runs inside the
// caller.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvanta::shell::core {

class TaskQueue : public std::enable_shared_from_this<TaskQueue> {
public:
    // Called with the queue's lock held, from any thread: arranges one call of drain() on the
    // main thread (the platform may keep `queue` alive until then). False when it cannot; the
    // next post then asks again.
    using Wake = std::function<bool(const std::shared_ptr<TaskQueue>& queue)>;

    // The tasks a drain runs before it lets input and drawing have their turn.
    static constexpr int kBatch = 64;

    // Any thread. Runs `task` on the main thread after every task posted before it.
    void post(std::function<void()> task);

    // Main thread, when woken. Runs one batch; true when tasks are left, which the platform
    // carries out on a later turn of its loop (a repeating wake-up, or rewake()).
    bool drain();
    // Main thread: asks for another wake-up after drain() has left tasks behind.
    void rewake();

    // Sets the wake-up (from the platform's start); tasks posted before it are woken for now.
    void set_wake(Wake wake);
    // No more wake-ups: what carried them is going away. Tasks still queued never run.
    void detach();

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    Wake wake_;
    bool scheduled_ = false;
};

}  // namespace orvanta::shell::core
