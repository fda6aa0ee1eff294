// SPDX-License-Identifier: MIT
#include "shell/bridge/call_queue.hpp"

#include <exception>
#include <new>
#include <string>
#include <utility>

namespace orvanta::shell::bridge {

CallQueue::CallQueue(PostToMain post_to_main) : post_to_main_(std::move(post_to_main)) {
    worker_ = std::thread([this] { serve(); });
}

CallQueue::~CallQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->ending = true;
    }
    state_->changed.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool CallQueue::idle() const { return state_->undelivered == 0; }

void CallQueue::push(Work work, Deliver deliver) {
    ++state_->undelivered;
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(Job{std::move(work), std::move(deliver)});
    }
    state_->changed.notify_all();
}

namespace {

// An exception must not end the worker thread (and with it the shell): it becomes the call's answer.
CommandResult run_guarded(const CallQueue::Work& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return make_error("page bridge call failed: not enough memory");
    } catch (const std::exception& error) {
        return make_error(std::string("page bridge call failed: ") + error.what());
    } catch (...) {
        return make_error("page bridge call failed");
    }
}

}  // namespace

void CallQueue::serve() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(state_->mutex);
            state_->changed.wait(lock, [&] { return state_->ending || !state_->jobs.empty(); });
            if (state_->jobs.empty()) return;  // ending, and nothing left to run
            job = std::move(state_->jobs.front());
            state_->jobs.pop_front();
        }
        CommandResult outcome = run_guarded(job.work);
        // Posted in the order the calls ran, so the answers reach the pages in that order.
        post_to_main_(
            [state = state_, deliver = std::move(job.deliver), outcome = std::move(outcome)]() mutable {
                --state->undelivered;
                deliver(std::move(outcome));
            });
    }
}

std::optional<CommandResult> CallQueue::on_main_thread(Work task) {
    // Shared with the posted task, which may outlive this call when the queue ends first.
    struct Turn {
        Work task;
        std::optional<CommandResult> outcome;
        bool started = false;
        bool done = false;
        bool abandoned = false;
    };
    auto turn = std::make_shared<Turn>();
    turn->task = std::move(task);
    {
        std::lock_guard lock(state_->mutex);
        if (state_->ending) return std::nullopt;
    }
    post_to_main_([state = state_, turn] {
        {
            std::lock_guard lock(state->mutex);
            if (turn->abandoned) return;
            turn->started = true;
        }
        CommandResult outcome = turn->task();
        {
            std::lock_guard lock(state->mutex);
            turn->outcome = std::move(outcome);
            turn->done = true;
        }
        state->changed.notify_all();
    });
    std::unique_lock lock(state_->mutex);
    // The queue ends on the main thread: a task that has not started by then never will, and one
    // that has started finishes before the main thread can get there.
    state_->changed.wait(lock, [&] { return turn->done || (state_->ending && !turn->started); });
    if (!turn->done) {
        turn->abandoned = true;
        return std::nullopt;
    }
    return std::move(turn->outcome);
}

}  // namespace orvanta::shell::bridge
