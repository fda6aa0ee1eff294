// SPDX-License-Identifier: MIT
// The application's name on the user's session bus, where the platform has one: its owner is the
// running instance, and a later start asks that owner to show itself instead of starting again.
// Linux: GApplication uniqueness on the D-Bus session bus. Windows: no such bus (the instance
// lock alone guards the start there).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orvanta::app {

class SessionName {
public:
    enum class State {
        Owned,           // this process owns the name
        OwnedByAnother,  // the running instance owns it and has been asked to show itself
        NoBus,           // no session bus could be reached: the name guards nothing
    };

    // Registers the name, or, when another process owns it, sends it the request to show itself
    // (delivered before this returns). Never starts a bus.
    static std::unique_ptr<SessionName> claim(const std::string& identifier);
    virtual ~SessionName() = default;

    virtual State state() const = 0;
    // Called on the main thread, from the event loop, each time a later start asks this
    // instance to show itself, with the activation token that start was given (or empty). Empty
    // function: the requests are ignored.
    using ShowRequest = std::function<void(const std::string& activation_token)>;
    virtual void on_show_request(ShowRequest show) = 0;
    // Gives the name up and waits until the bus has taken it back.
    virtual void release() = 0;
};

}  // namespace orvanta::app
