// SPDX-License-Identifier: MIT
// Signals that pages give through the bridge (the events they emit), kept so that a worker
// thread can wait until a page has reached a point, such as having registered its listeners.
// Every method is safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace orvanta::shell {

class PageSignals {
public:
    // Only names somebody watches are kept: a page may emit any number of different event names
    // in a session, and remembering each of them would grow without end. A name must be watched
    // before the page that raises it can run.
    void watch(const std::string& name) {
        std::lock_guard lock(mutex_);
        watched_.insert(name);
    }

    void raise(const std::string& name) {
        {
            std::lock_guard lock(mutex_);
            if (!watched_.contains(name)) return;
            raised_.insert(name);
        }
        changed_.notify_all();
    }

    // `name` counts as not raised again: a page that is about to be shown anew raises it anew.
    void forget(const std::string& name) {
        std::lock_guard lock(mutex_);
        raised_.erase(name);
    }

    // Blocks until `name` has been raised (at any time so far) or `limit` has passed; true when
    // it was raised. Never on the main thread: the page's signal arrives through it.
    bool wait(const std::string& name, std::chrono::milliseconds limit) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return raised_.contains(name); });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::set<std::string> watched_;
    std::set<std::string> raised_;
};

}  // namespace orvanta::shell
