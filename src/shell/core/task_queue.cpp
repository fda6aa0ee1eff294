// SPDX-License-Identifier: MIT
#include "shell/core/task_queue.hpp"

#include <utility>

namespace orvanta::shell::core {

// Any thread appends under the mutex, and a wake-up is asked for only while none is pending.
// drain() takes tasks from the front and clears scheduled_ once it finds the queue empty, so the
// next post asks again.
void TaskQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (scheduled_ || !wake_) return;
    scheduled_ = wake_(shared_from_this());
}

bool TaskQueue::drain() {
    // A bounded batch per turn, so a flood from a worker thread cannot starve input and drawing.
    for (int i = 0; i < kBatch; ++i) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                scheduled_ = false;
                return false;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs with the lock released, so a task may itself call post() without deadlocking.
        task();
    }
    // scheduled_ stays true even if the 64th task was the last; a further drain() clears it.
    return true;
}

void TaskQueue::rewake() {
    std::lock_guard lock(mutex_);
    scheduled_ = wake_ && wake_(shared_from_this());
}

void TaskQueue::set_wake(Wake wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    scheduled_ = false;
    if (!tasks_.empty() && wake_) scheduled_ = wake_(shared_from_this());
}

void TaskQueue::detach() {
    std::lock_guard lock(mutex_);
    wake_ = nullptr;
    scheduled_ = false;
}

}  // namespace orvanta::shell::core
