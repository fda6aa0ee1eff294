// SPDX-License-Identifier: MIT
// The call queue with a real worker thread and a stand-in main thread (the test's own thread,
// draining what is posted to it): order of work and answers, no overlap, hand-overs to the main
// thread, and the end of the queue with calls still waiting.
#include "shell/bridge/call_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::shell::bridge {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// What the backend's main loop does for the queue: runs posted tasks, in order, on one thread.
class StandInMainThread {
public:
    CallQueue::PostToMain poster() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
            }
            posted_.notify_all();
        };
    }

    // Runs posted tasks until `done` holds; false when it did not within the deadline.
    bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                if (!posted_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return false;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
        return true;
    }

    // Runs whatever is still posted (after the queue has ended).
    void run_left_over() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

TEST(CallQueue, RunsCallsOneAtATimeAndAnswersInTheirOrder) {
    StandInMainThread main_thread;
    const std::thread::id main_id = std::this_thread::get_id();
    std::vector<std::string> ran;  // in the order the calls ran (never two at once, so unguarded)
    std::vector<std::string> answered;
    std::atomic<int> running{0};
    std::atomic<int> most_at_once{0};
    std::atomic<bool> work_on_main{false};
    std::atomic<bool> hop_off_main{false};
    {
        CallQueue queue(main_thread.poster());
        EXPECT_TRUE(queue.idle());
        for (int i = 0; i < 12; ++i) {
            const std::string name = "call " + std::to_string(i);
            queue.push(
                [&, name, i]() -> CommandResult {
                    const int now = ++running;
                    most_at_once = std::max(most_at_once.load(), now);
                    if (std::this_thread::get_id() == main_id) work_on_main = true;
                    // Every third call needs the main thread for its turn; the first ones take long,
                    // so the later ones are all queued behind them.
                    if (i % 3 == 1) {
                        auto outcome = queue.on_main_thread([&, name]() -> CommandResult {
                            if (std::this_thread::get_id() != main_id) hop_off_main = true;
                            ran.push_back(name + " (main)");
                            return json(name);
                        });
                        --running;
                        return outcome ? *outcome : make_error("abandoned");
                    }
                    if (i < 3) std::this_thread::sleep_for(50ms);
                    ran.push_back(name);
                    --running;
                    if (i == 5) return make_error(name + " failed");
                    return json(name);
                },
                [&](CommandResult result) {
                    EXPECT_EQ(std::this_thread::get_id(), main_id);
                    answered.push_back(result ? result.value().get<std::string>() : result.error());
                });
            EXPECT_FALSE(queue.idle());
        }
        ASSERT_TRUE(main_thread.run_until([&] { return answered.size() == 12; }));
        EXPECT_TRUE(queue.idle());
    }
    std::vector<std::string> expected_ran;
    std::vector<std::string> expected_answers;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "call " + std::to_string(i);
        expected_ran.push_back(i % 3 == 1 ? name + " (main)" : name);
        expected_answers.push_back(i == 5 ? name + " failed" : name);
    }
    EXPECT_EQ(ran, expected_ran);
    EXPECT_EQ(answered, expected_answers);
    EXPECT_EQ(most_at_once.load(), 1);
    EXPECT_FALSE(work_on_main.load()) << "a call's work ran on the main thread";
    EXPECT_FALSE(hop_off_main.load()) << "a hand-over to the main thread ran elsewhere";
}

// The shell ends with calls queued: each still runs (a write is never cut short), but one that
// needs the main thread is not run then, nor later.
TEST(CallQueue, EndingLetsQueuedWorkFinishWithoutTheMainThread) {
    StandInMainThread main_thread;
    std::atomic<int> finished{0};
    std::atomic<bool> hop_ran{false};
    std::atomic<bool> hop_refused{false};
    std::vector<std::string> answered;
    std::promise<void> release_first;  // the first call waits for it, so the others stay queued
    std::shared_future<void> released = release_first.get_future().share();
    {
        auto queue = std::make_unique<CallQueue>(main_thread.poster());
        CallQueue* const ending = queue.get();  // still there while it ends (reset() clears `queue` first)
        queue->push(
            [&]() -> CommandResult {
                released.wait();
                ++finished;
                return json(1);
            },
            [&](CommandResult) { answered.push_back("first"); });
        queue->push(
            [&]() -> CommandResult {
                auto outcome = ending->on_main_thread([&]() -> CommandResult {
                    hop_ran = true;
                    return json(nullptr);
                });
                hop_refused = !outcome.has_value();
                return make_error("ending");
            },
            [&](CommandResult) { answered.push_back("second"); });
        queue->push(
            [&]() -> CommandResult {
                ++finished;
                return json(3);
            },
            [&](CommandResult) { answered.push_back("third"); });
        std::thread release([&] {
            std::this_thread::sleep_for(100ms);
            release_first.set_value();
        });
        queue.reset();  // waits for every queued call
        release.join();
    }
    EXPECT_EQ(finished.load(), 2);
    EXPECT_TRUE(hop_refused.load());
    main_thread.run_left_over();
    EXPECT_FALSE(hop_ran.load()) << "a hand-over ran after the queue had ended";
    EXPECT_EQ(answered, (std::vector<std::string>{"first", "second", "third"}));
}

// A call that throws on the worker is answered with the exception's text; the worker goes on
// with the calls after it.
TEST(CallQueue, ThrowingWorkIsAnsweredAndTheQueueGoesOn) {
    StandInMainThread main_thread;
    std::vector<std::string> answered;
    {
        CallQueue queue(main_thread.poster());
        const std::vector<CallQueue::Work> works = {
            []() -> CommandResult { throw std::runtime_error("disk on fire"); },
            []() -> CommandResult { throw std::bad_alloc(); },
            []() -> CommandResult { throw 42; },
            []() -> CommandResult { return json("after"); },
        };
        for (const auto& work : works) {
            queue.push(work, [&](CommandResult result) {
                answered.push_back(result ? result.value().get<std::string>() : result.error());
            });
        }
        ASSERT_TRUE(main_thread.run_until([&] { return answered.size() == works.size(); }));
    }
    EXPECT_EQ(answered, (std::vector<std::string>{"page bridge call failed: disk on fire",
                                                  "page bridge call failed: not enough memory",
                                                  "page bridge call failed", "after"}));
}

}  // namespace
}  // namespace orvanta::shell::bridge
