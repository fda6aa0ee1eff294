// SPDX-License-Identifier: MIT
// The set-up hook and the window event handler, against a recording backend.
#include "server/lifecycle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recording_backend.hpp"
#include "server/discovery.hpp"
#include "server/launcher.hpp"
#include "server/quoted_form.hpp"
#include "server/server_slot.hpp"

namespace {

using orvanta::server::ServerSlot;
using orvanta::shell::WindowEventKind;
using orvanta::testing::RecordingBackend;

// Runs the set-up hook and the window event handler against a backend that records the windows
// created and the lines sent, so the tests need no real display. Every test builds its own
// fixture, whose application shares the backend with the test. Window events go straight to the
// handler on the test's thread, and their effect shows in the slot's flags and the recorded lines.
// The slot is application state: either the hook registers it or the test does so before sending
// events. The launcher works on its own thread, so its output is awaited by polling.
struct Fixture {
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    // Must stay below the backend: members are initialised in declaration order, and this one is
    // built from it.
    orvanta::shell::Application app{backend};

    void send(const orvanta::shell::WindowHandle& window, WindowEventKind kind) {
        orvanta::server::handle_window_event({window, kind, app});
    }
    // Gives event tests a slot without running the hook, so no launcher thread writes lines of its
    // own. The returned pointer shares ownership with the application, letting the test set and
    // read the same flags the handler sees.
    std::shared_ptr<ServerSlot> register_slot() {
        auto slot = std::make_shared<ServerSlot>();
        app.manage(slot);
        return slot;
    }
};

// Polls every 20 ms for up to about 10 seconds. The condition is tested before the deadline, so
// one that already holds returns true without sleeping, and one that comes true during the last
// sleep still counts.
template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(SetupHook, OpensTheSplashWindowAsDefined) {
    Fixture f;
    f.backend->add_window("main");
    ASSERT_TRUE(orvanta::server::setup_hook(f.app).ok());

    const auto created = f.backend->created();
    // Stops the test here if nothing was created, since front() on an empty vector is undefined.
    // The count of 1 also shows that add_window("main") is not recorded as a creation.
    ASSERT_EQ(created.size(), 1u);
    const auto& splash = created.front();
    EXPECT_EQ(splash.label, "splashscreen");
    EXPECT_EQ(splash.page, "splash.html");
    EXPECT_EQ(splash.title, "Orvanta");
    EXPECT_EQ(splash.width, 500.0);
    EXPECT_EQ(splash.height, 350.0);
    EXPECT_FALSE(splash.resizable);
    EXPECT_FALSE(splash.decorations);
    EXPECT_TRUE(splash.transparent);
    EXPECT_TRUE(splash.always_on_top);
    EXPECT_TRUE(splash.centered);
    EXPECT_TRUE(splash.visible);
    EXPECT_EQ(splash.menu, orvanta::shell::WindowMenu::OwnEmpty);
    EXPECT_FALSE(splash.composited);
    EXPECT_NE(f.app.state<ServerSlot>(), nullptr);
}

TEST(SetupHook, ReturnsBeforeTheLauncherThreadHasLookedForTheServer) {
    // The test program's folder holds no analysis server, so the launcher thread ends with the
    // "not found" failure on the splash page; the hook itself returns long before that.
    Fixture f;
    f.backend->add_window("main");
    ASSERT_TRUE(orvanta::server::setup_hook(f.app).ok());
    EXPECT_TRUE(f.backend->lines().size() <= 1u);  // at most the first status text yet
    // The splash page says it listens; the hook watched for that before any page could run.
    f.app.page_signals()->raise(orvanta::server::kSplashListeningEvent);
    // With a zero timeout this passes only if the signal raised above was remembered.
    EXPECT_TRUE(
        f.app.page_signals()->wait(orvanta::server::kSplashListeningEvent, std::chrono::milliseconds(0)));

    // The folder is worked out at run time, so the expected text holds wherever the test program
    // is built.
    const std::string expected_error =
        "error: Impossible de démarrer le serveur: Backend introuvable (ni standalone ni onefile) dans " +
        orvanta::server::quoted_path(orvanta::server::application_directory());
    ASSERT_TRUE(eventually([&] { return f.backend->lines().size() >= 3; }));
    EXPECT_EQ(f.backend->lines(),
              (std::vector<std::string>{"status: Initialisation d'Orvanta...",
                                        "status: Démarrage du serveur...", expected_error}));
    // The launcher failed before starting anything, so the slot holds no process.
    EXPECT_FALSE(f.app.state<ServerSlot>()->process.has_value());
}

TEST(SetupHook, ASplashWindowThatCannotBeCreatedFailsAtOnce) {
    Fixture f;
    f.backend->add_window("main");
    f.backend->fail_creation("no display");
    const auto result = orvanta::server::setup_hook(f.app);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "no display");
    EXPECT_EQ(f.app.state<ServerSlot>(), nullptr);
    // The absence of output cannot be polled for, so a fixed pause gives a wrongly started thread
    // time to write.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(f.backend->lines().empty());  // no launcher thread
}

TEST(SetupHook, AMissingMainWindowIsAnError) {
    Fixture f;
    EXPECT_FALSE(orvanta::server::setup_hook(f.app).ok());
}

TEST(WindowEvents, OnlyACloseRequestOfTheMainWindowEndsTheApplication) {
    const WindowEventKind other_kinds[] = {WindowEventKind::Destroyed, WindowEventKind::Resized,
                                           WindowEventKind::Moved, WindowEventKind::Focused,
                                           WindowEventKind::Unfocused};
    // A fresh fixture for each kind keeps a flag or line left by one from hiding or faking the
    // result of the next.
    for (const WindowEventKind kind : other_kinds) {
        Fixture f;
        const auto slot = f.register_slot();
        f.send(f.backend->add_window("main"), kind);
        f.send(f.backend->add_window("splashscreen"), kind);
        EXPECT_FALSE(slot->ending);
        EXPECT_TRUE(f.backend->lines().empty());
    }
    Fixture f;
    const auto slot = f.register_slot();
    f.send(f.backend->add_window("other"), WindowEventKind::CloseRequested);
    // Labels are compared case-sensitively: "Main" is not the main window.
    f.send(f.backend->add_window("Main"), WindowEventKind::CloseRequested);
    EXPECT_FALSE(slot->ending);

    f.send(f.backend->add_window("main"), WindowEventKind::CloseRequested);
    EXPECT_TRUE(slot->ending);  // nothing is started after a stop
    EXPECT_TRUE(f.backend->lines().empty());
}

TEST(WindowEvents, CloseOfTheMainWindowWithoutASlotDoesNothingMore) {
    Fixture f;
    f.send(f.backend->add_window("main"), WindowEventKind::CloseRequested);
    EXPECT_TRUE(f.backend->lines().empty());
}

TEST(WindowEvents, ClosingTheSplashBeforeTheHandOverClosesTheMainWindowOnce) {
    Fixture f;
    const auto slot = f.register_slot();
    f.backend->add_window("main");
    const auto splash = f.backend->add_window("splashscreen");
    f.send(splash, WindowEventKind::CloseRequested);
    // The repeated request must not add a second "close main" line.
    f.send(splash, WindowEventKind::CloseRequested);
    EXPECT_TRUE(slot->ending);
    EXPECT_EQ(f.backend->lines(), std::vector<std::string>{"close main"});
}

TEST(WindowEvents, TheHandOversOwnCloseOfTheSplashIsLeftAlone) {
    Fixture f;
    const auto slot = f.register_slot();
    // Set before the event: the same close request that ends the application in the previous test
    // must now change nothing.
    slot->handed_over = true;
    f.backend->add_window("main");
    f.send(f.backend->add_window("splashscreen"), WindowEventKind::CloseRequested);
    EXPECT_FALSE(slot->ending);
    EXPECT_TRUE(f.backend->lines().empty());
}

TEST(WindowEvents, ClosingTheSplashWhenTheMainWindowIsGoneIsHarmless) {
    Fixture f;
    const auto slot = f.register_slot();
    // No main window was added, so there is nothing to close, yet the slot must still be marked as
    // ending.
    f.send(f.backend->add_window("splashscreen"), WindowEventKind::CloseRequested);
    EXPECT_TRUE(slot->ending);
    EXPECT_TRUE(f.backend->lines().empty());
}

}  // namespace
