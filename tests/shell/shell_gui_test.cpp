// SPDX-License-Identifier: MIT
// The GTK shell's windows and event loop: building and its failures, window definitions, the
// application menu, requests from handles, close requests and the end of the loop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "loopback.hpp"
#include "shell/backend.hpp"

// Last: the X11 headers define macros (None, Success) that other headers use as names.
#include <gdk/gdkx.h>

namespace orvanta::shell::testing {
namespace {

using nlohmann::json;

std::vector<GtkWindow*> toplevel_windows() {
    std::vector<GtkWindow*> windows;
    GList* list = gtk_window_list_toplevels();
    for (GList* item = list; item != nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL) windows.push_back(window);
    }
    g_list_free(list);
    return windows;
}

GtkWindow* window_titled(const std::string& title) {
    for (GtkWindow* window : toplevel_windows()) {
        const char* own = gtk_window_get_title(window);
        if (own != nullptr && title == own) return window;
    }
    return nullptr;
}

// Depth-first search through containers and submenus.
GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
    if (match(root)) return root;
    if (GTK_IS_MENU_ITEM(root)) {
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(root))) {
            if (GtkWidget* found = find_widget(submenu, match)) return found;
        }
    }
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
        found = find_widget(GTK_WIDGET(child->data), match);
    }
    g_list_free(children);
    return found;
}

const char* kind_name(WindowEventKind kind) {
    switch (kind) {
        case WindowEventKind::CloseRequested:
            return "CloseRequested";
        case WindowEventKind::Destroyed:
            return "Destroyed";
        case WindowEventKind::Resized:
            return "Resized";
        case WindowEventKind::Moved:
            return "Moved";
        case WindowEventKind::Focused:
            return "Focused";
        case WindowEventKind::Unfocused:
            return "Unfocused";
    }
    return "?";
}

// ---- Building ---------------------------------------------------------------------------

struct BuildFailure {
    const char* name;
    std::function<void(ShellRun&)> arrange;
    const char* error;
};

void PrintTo(const BuildFailure& c, std::ostream* out) { *out << c.name; }

class ShellBuildFailure : public ::testing::TestWithParam<BuildFailure> {};

TEST_P(ShellBuildFailure, ReturnsTheErrorAndLeavesNoWindow) {
    ShellRun run;
    run.add_page("/blank.html", "<!doctype html><p>blank</p>");
    GetParam().arrange(run);
    bool hook_ran = false;
    auto arranged_setup = run.config.handlers.setup;
    run.config.handlers.setup = [&](Application& app) -> Result<void> {
        hook_ran = true;
        return arranged_setup ? arranged_setup(app) : Result<void>();
    };
    EXPECT_EQ(run.run(0), GetParam().error);
    EXPECT_TRUE(toplevel_windows().empty());
    EXPECT_EQ(hook_ran, std::string(GetParam().name) == "SetupHookFails");
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellBuildFailure,
                         ::testing::Values(BuildFailure{"SetupHookFails",
                                                        [](ShellRun& run) {
                                                            run.add_window("main", "blank.html",
                                                                           /*visible=*/false);
                                                            run.config.handlers.setup =
                                                                [](Application& app) -> Result<void> {
                                                                WindowDefinition splash;
                                                                splash.label = "splashscreen";
                                                                splash.page = "blank.html";
                                                                splash.decorations = false;
                                                                if (!app.create_window(splash))
                                                                    return make_error("no splash");
                                                                return make_error("the hook failed: \"why\"");
                                                            };
                                                        },
                                                        "the hook failed: \"why\""},
                                           BuildFailure{"WindowCannotBeCreated",
                                                        [](ShellRun& run) {
                                                            run.add_window("main", "blank.html");
                                                            run.add_window("main", "blank.html");
                                                        },
                                                        "a window labelled \"main\" already exists"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShellBuild, RefusedOffTheMainThread) {
    ShellRun run;
    run.add_window("main", "blank.html", false);
    std::string error;
    std::thread([&] { error = run.run(0); }).join();
    EXPECT_EQ(error, "the shell can only be built on the main thread");
    EXPECT_TRUE(toplevel_windows().empty());
}

// ---- Windows from their definitions -------------------------------------------------------

TEST(ShellWindows, CreatedAsDefined) {
    ShellRun run;
    run.add_page("/blank.html", "<!doctype html><p>blank</p>");
    run.config.application_menu.menus.push_back(
        Submenu{"File", {MenuEntry{MenuItem{"open_thing", "Open thing"}}}});
    WindowDefinition main;
    main.label = "main";
    main.page = "blank.html";
    main.title = "Main title";
    main.width = 1400.0;
    main.height = 900.0;
    main.visible = false;
    WindowDefinition splash;
    splash.label = "splashscreen";
    splash.page = "blank.html";
    splash.title = "Splash title";
    splash.width = 500.0;
    splash.height = 350.0;
    splash.resizable = false;
    splash.decorations = false;
    splash.transparent = true;
    splash.always_on_top = true;
    splash.menu = WindowMenu::OwnEmpty;
    run.config.windows = {main, splash};
    run.config.icon_width = 2;
    run.config.icon_height = 1;
    run.config.icon_rgba = {255, 0, 0, 255, 0, 255, 0, 128};

    run.config.handlers.setup = [&](Application&) -> Result<void> {
        GtkWindow* main_window = window_titled("Main title");
        GtkWindow* splash_window = window_titled("Splash title");
        EXPECT_NE(main_window, nullptr);
        EXPECT_NE(splash_window, nullptr);
        if (main_window == nullptr || splash_window == nullptr) return {};
        int width = 0, height = 0;
        gtk_window_get_default_size(main_window, &width, &height);
        EXPECT_EQ(width, 1400);
        EXPECT_EQ(height, 900);
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(main_window)));
        EXPECT_TRUE(gtk_window_get_resizable(main_window));
        EXPECT_TRUE(gtk_window_get_decorated(main_window));
        EXPECT_NE(gtk_window_get_icon(main_window), nullptr);
        auto is_menu_bar = [](GtkWidget* widget) { return GTK_IS_MENU_BAR(widget); };
        EXPECT_NE(find_widget(GTK_WIDGET(main_window), is_menu_bar), nullptr);

        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(splash_window)));
        EXPECT_FALSE(gtk_window_get_resizable(splash_window));
        EXPECT_FALSE(gtk_window_get_decorated(splash_window));
        // A normal window without a frame: listed in the taskbar and focused like any other.
        EXPECT_EQ(gtk_window_get_type_hint(splash_window), GDK_WINDOW_TYPE_HINT_NORMAL);
        EXPECT_EQ(find_widget(GTK_WIDGET(splash_window), is_menu_bar), nullptr);
        // The test display runs a compositor, so the transparent window gets an alpha visual.
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(splash_window));
        EXPECT_TRUE(gdk_screen_is_composited(screen));
        EXPECT_EQ(gtk_widget_get_visual(GTK_WIDGET(splash_window)), gdk_screen_get_rgba_visual(screen));
        run.finish();
        return {};
    };
    ASSERT_EQ(run.run(0), "");
    EXPECT_FALSE(run.timed_out());
    EXPECT_EQ(run.exit_code(), 0);
}

struct Rgb {
    int r, g, b;
};

bool near(const Rgb& seen, std::uint32_t expected) {
    const int tolerance = 8;
    return std::abs(seen.r - static_cast<int>((expected >> 16) & 0xff)) <= tolerance &&
           std::abs(seen.g - static_cast<int>((expected >> 8) & 0xff)) <= tolerance &&
           std::abs(seen.b - static_cast<int>(expected & 0xff)) <= tolerance;
}

// What the screen shows at the window's place (the compositor's output, read from the root).
std::vector<Rgb> on_screen(GtkWindow* window, const std::vector<std::pair<int, int>>& points) {
    GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window));
    if (own == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return {};
    int x = 0, y = 0;
    gdk_window_get_origin(own, &x, &y);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y,
                                                 gdk_window_get_width(own), gdk_window_get_height(own));
    if (shot == nullptr) return {};
    std::vector<Rgb> seen;
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    for (const auto& [px, py] : points) {
        const guchar* pixel = pixels + py * stride + px * channels;
        seen.push_back({pixel[0], pixel[1], pixel[2]});
    }
    g_object_unref(shot);
    return seen;
}

// The page comes from a port that never answers, so what shows is the window's own paint.
TEST(ShellWindows, PaintItsBackgroundNativelyWhileItsPageHasNotLoaded) {
    orvanta::testing::SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    ShellRun run;
    WindowDefinition splash;
    splash.label = "splashscreen";
    splash.page = "http://127.0.0.1:" + std::to_string(silent.port()) + "/splash.html";
    splash.title = "test splash";
    splash.width = 500.0;
    splash.height = 350.0;
    splash.decorations = false;
    splash.transparent = true;
    splash.menu = WindowMenu::OwnEmpty;
    splash.background = {135.0, {{0.0, 0x1e3c72}, {0.5, 0x2a5298}, {1.0, 0x7e22ce}}};
    run.config.windows = {splash};

    // The corners and the middle of a 135-degree gradient over 500 x 350, as CSS places it.
    const std::vector<std::pair<int, int>> points{{2, 2}, {250, 175}, {497, 347}};
    const std::vector<std::uint32_t> expected{0x1e3c72, 0x2a5298, 0x7e22ce};
    struct Watch {
        ShellRun* run;
        const std::vector<std::pair<int, int>>* points;
        const std::vector<std::uint32_t>* expected;
        std::vector<Rgb> last;
    } watch{&run, &points, &expected, {}};
    guint poll = 0;
    run.config.handlers.setup = [&](Application&) -> Result<void> {
        poll = g_timeout_add(
            50,
            [](gpointer data) -> gboolean {
                auto& watch = *static_cast<Watch*>(data);
                GtkWindow* window = window_titled("test splash");
                if (window == nullptr) return G_SOURCE_CONTINUE;
                watch.last = on_screen(window, *watch.points);
                if (watch.last.size() != watch.points->size()) return G_SOURCE_CONTINUE;
                for (std::size_t n = 0; n < watch.last.size(); ++n) {
                    if (!near(watch.last[n], (*watch.expected)[n])) return G_SOURCE_CONTINUE;
                }
                watch.run->finish();
                return G_SOURCE_CONTINUE;  // removed below, once the loop has ended
            },
            &watch);
        return {};
    };
    ASSERT_EQ(run.run(0), "");
    if (poll != 0) g_source_remove(poll);
    EXPECT_FALSE(run.timed_out()) << "the gradient never showed; last seen: " << [&] {
        std::string text;
        for (const Rgb& rgb : watch.last)
            text += std::to_string(rgb.r) + "," + std::to_string(rgb.g) + "," + std::to_string(rgb.b) + " ";
        return text;
    }();
}

// ---- The application menu -------------------------------------------------------------------

TEST(ShellMenu, PickedItemReachesTheMenuHandlerWithItsWindow) {
    ShellRun run;
    run.add_page("/blank.html", "<!doctype html><p>blank</p>");
    run.config.application_menu.menus.push_back(
        Submenu{"File",
                {MenuEntry{MenuItem{"first_item", "First item"}}, MenuEntry{MenuSeparator{}},
                 MenuEntry{Submenu{"More", {MenuEntry{MenuItem{"nested_item", "Nested item"}}}}},
                 MenuEntry{PredefinedItem::SelectAll}}});
    run.add_window("main", "blank.html");
    std::vector<std::pair<std::string, std::string>> picked;
    run.config.handlers.menu_command = [&](MenuEvent event) {
        picked.emplace_back(event.window.label(), event.id);
        if (picked.size() == 2) run.finish();
    };
    run.config.handlers.setup = [&](Application&) -> Result<void> {
        GtkWindow* window = window_titled("test main");
        if (window == nullptr) return make_error("no main window");
        for (const char* label : {"Nested item", "First item"}) {
            GtkWidget* item = find_widget(GTK_WIDGET(window), [label](GtkWidget* widget) {
                return GTK_IS_MENU_ITEM(widget) &&
                       gtk_menu_item_get_label(GTK_MENU_ITEM(widget)) != nullptr &&
                       std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) == label;
            });
            if (item == nullptr) return make_error(std::string("no menu item ") + label);
            gtk_menu_item_activate(GTK_MENU_ITEM(item));
        }
        return {};
    };
    ASSERT_EQ(run.run(0), "");
    EXPECT_FALSE(run.timed_out());
    EXPECT_EQ(picked, (std::vector<std::pair<std::string, std::string>>{{"main", "nested_item"},
                                                                        {"main", "first_item"}}));
}

TEST(ShellMenu, PredefinedSelectAllActsOnThePage) {
    ShellRun run;
    run.add_page("/edit.html", R"HTML(<!doctype html><input id="field" value="hello world">
<script>
const field = document.getElementById('field');
field.focus();
field.setSelectionRange(0, 0);
orvanta.invoke('ready');
</script>)HTML");
    run.config.application_menu.menus.push_back(Submenu{"Edit", {MenuEntry{PredefinedItem::SelectAll}}});
    run.add_window("main", "edit.html");
    run.commands = [&](const std::string& name, const json&) -> CommandResult {
        if (name != "ready") return make_error("command " + name + " not found");
        GtkWidget* item = find_widget(GTK_WIDGET(window_titled("test main")), [](GtkWidget* widget) {
            return GTK_IS_MENU_ITEM(widget) && gtk_menu_item_get_label(GTK_MENU_ITEM(widget)) != nullptr &&
                   std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) == "Select all";
        });
        if (item == nullptr) return make_error("no Select all item");
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
        // Carried to the page after the editing command.
        run.app()->window("main")->eval(
            "orvanta.invoke('report', { name: 'selection', start: field.selectionStart, end: "
            "field.selectionEnd })");
        return json(nullptr);
    };
    ASSERT_EQ(run.run(1), "");
    EXPECT_FALSE(run.timed_out());
    EXPECT_EQ(run.report("selection"), json({{"name", "selection"}, {"start", 0}, {"end", 11}}));
}

// ---- Requests through window handles ------------------------------------------------------

TEST(ShellRequests, EvalShowAndHideCarriedOutInOrder) {
    ShellRun run;
    run.add_page("/page.html", "<!doctype html><title>t</title><script>orvanta.invoke('loaded');</script>");
    run.add_window("main", "page.html", /*visible=*/false);
    std::vector<bool> visibility;
    run.commands = [&](const std::string& name, const json&) -> CommandResult {
        if (name != "loaded") return make_error("command " + name + " not found");
        WindowHandle main = *run.app()->window("main");
        detail::Backend& backend = run.app()->backend();
        auto record = [&] {
            visibility.push_back(gtk_widget_get_visible(GTK_WIDGET(window_titled("test main"))));
        };
        main.show();
        backend.post(record);
        main.hide();
        backend.post(record);
        main.show();
        main.focus();
        backend.post(record);
        main.eval("orvanta.invoke('report', { name: 'eval', title: document.title, url: location.href })");
        return json(nullptr);
    };
    ASSERT_EQ(run.run(1), "");
    EXPECT_FALSE(run.timed_out());
    EXPECT_EQ(visibility, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(run.report("eval"),
              json({{"name", "eval"}, {"title", "t"}, {"url", "orvanta://app/page.html"}}));
}

// A hidden window's page waits for the shown windows' first paint; a script sent to it meanwhile
// runs in its page once that has committed, not in the empty document before it.
TEST(ShellRequests, ScriptSentBeforeAHiddenWindowsPageLoadedRunsInThatPage) {
    ShellRun run;
    run.add_page("/page.html", "<!doctype html><title>t</title>");
    run.add_window("main", "page.html", /*visible=*/false);
    run.config.handlers.setup = [](Application& app) -> Result<void> {
        app.window("main")->eval("orvanta.invoke('report', { name: 'eval', url: location.href })");
        return {};
    };
    ASSERT_EQ(run.run(1), "");
    EXPECT_FALSE(run.timed_out());
    EXPECT_EQ(run.report("eval"), json({{"name", "eval"}, {"url", "orvanta://app/page.html"}}));
}

// A shown window whose page never paints holds a hidden window's page back only a few seconds.
TEST(ShellRequests, HiddenWindowsPageLoadsEvenWhenTheShownWindowsPageNeverPaints) {
    orvanta::testing::SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    ShellRun run;
    run.add_page("/page.html",
                 "<!doctype html><script>orvanta.invoke('report', { name: 'loaded' });</script>");
    run.add_window("main", "page.html", /*visible=*/false);
    run.add_window("splash", "http://127.0.0.1:" + std::to_string(silent.port()) + "/never.html");
    ASSERT_EQ(run.run(1), "");
    EXPECT_FALSE(run.timed_out());
    EXPECT_EQ(run.report("loaded"), json({{"name", "loaded"}}));
}

// ---- Closing and the end of the loop ------------------------------------------------------

struct CloseCase {
    const char* name;
    std::function<void(Application&)> request_close;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class ShellClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ShellClose, CloseRequestReachesHandlerThenWindowIsDestroyed) {
    ShellRun run;
    run.add_page("/blank.html", "<!doctype html><p>blank</p>");
    run.add_window("main", "blank.html");
    std::vector<std::string> events;
    bool existed_during_request = false;
    run.config.handlers.window_event = [&](const WindowEvent& event) {
        if (event.kind != WindowEventKind::CloseRequested && event.kind != WindowEventKind::Destroyed) return;
        events.push_back(event.window.label() + " " + kind_name(event.kind));
        if (event.kind == WindowEventKind::CloseRequested) {
            existed_during_request =
                event.app.window("main").has_value() && window_titled("test main") != nullptr;
        }
    };
    run.config.handlers.setup = [&](Application& app) -> Result<void> {
        // Once the loop runs, the way the case under test asks.
        app.backend().post([&app, request = GetParam().request_close] { request(app); });
        return {};
    };
    ASSERT_EQ(run.run(0), "");
    EXPECT_FALSE(run.timed_out());
    EXPECT_EQ(events, (std::vector<std::string>{"main CloseRequested", "main Destroyed"}));
    EXPECT_TRUE(existed_during_request);
    EXPECT_TRUE(toplevel_windows().empty());
    EXPECT_EQ(run.exit_code(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellClose,
    ::testing::Values(CloseCase{"ThroughWindowHandle", [](Application& app) { app.window("main")->close(); }},
                      // GTK's own request: a synthesized delete event.
                      CloseCase{"AsGtkWouldForTheTitleBar",
                                [](Application&) { gtk_window_close(window_titled("test main")); }},
                      // A real WM_DELETE_WINDOW message from another X client (python3-xlib, which
                      // is Debian's, so Debian's interpreter).
                      CloseCase{"ByWindowManagerMessage",
                                [](Application&) {
                                    GdkWindow* window =
                                        gtk_widget_get_window(GTK_WIDGET(window_titled("test main")));
                                    const std::string xid = std::to_string(gdk_x11_window_get_xid(window));
                                    const gchar* argv[] = {"timeout",  "20",    "/usr/bin/python3",
                                                           X11_HELPER, "close", xid.c_str(),
                                                           nullptr};
                                    GError* error = nullptr;
                                    g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                                                  G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error);
                                    EXPECT_EQ(error, nullptr);
                                    if (error != nullptr) g_error_free(error);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// A shown window's web view is made once the window has drawn its first frame; a close asked
// for before that goes like any other, without touching a view that does not exist yet.
TEST(ShellClose, AWindowClosedBeforeItsViewExistsGoesCleanly) {
    ShellRun run;
    run.add_page("/blank.html", "<!doctype html><p>blank</p>");
    run.add_window("main", "blank.html");
    std::vector<std::string> events;
    run.config.handlers.window_event = [&](const WindowEvent& event) {
        if (event.kind == WindowEventKind::CloseRequested || event.kind == WindowEventKind::Destroyed)
            events.push_back(event.window.label() + " " + kind_name(event.kind));
    };
    int criticals = 0;
    const guint handler = g_log_set_handler(
        "GLib-GObject", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
            ++*static_cast<int*>(data);
            std::fprintf(stderr, "GLib-GObject: %s\n", message);
        },
        &criticals);
    run.config.handlers.setup = [&](Application&) -> Result<void> {
        // Before the loop has run: the window has not drawn anything yet.
        gtk_window_close(window_titled("test main"));
        return {};
    };
    ASSERT_EQ(run.run(0), "");
    g_log_remove_handler("GLib-GObject", handler);
    EXPECT_FALSE(run.timed_out());
    EXPECT_EQ(events, (std::vector<std::string>{"main CloseRequested", "main Destroyed"}));
    EXPECT_EQ(criticals, 0);
    EXPECT_EQ(run.exit_code(), 0);
}

TEST(ShellLoop, EndsWithZeroOnlyWhenTheLastWindowIncludingHiddenOnesIsGone) {
    ShellRun run;
    run.add_page("/blank.html", "<!doctype html><p>blank</p>");
    run.add_window("shown", "blank.html", /*visible=*/true);
    run.add_window("hidden", "blank.html", /*visible=*/false);
    std::vector<std::string> events;
    run.config.handlers.window_event = [&](const WindowEvent& event) {
        if (event.kind != WindowEventKind::CloseRequested && event.kind != WindowEventKind::Destroyed) return;
        events.push_back(event.window.label() + " " + kind_name(event.kind));
        // The loop must still be running to carry this out: the hidden window keeps it alive.
        if (event.window.label() == "shown" && event.kind == WindowEventKind::Destroyed) {
            event.app.window("hidden")->close();
        }
    };
    run.config.handlers.setup = [](Application& app) -> Result<void> {
        app.window("shown")->close();
        return {};
    };
    ASSERT_EQ(run.run(0), "");
    EXPECT_FALSE(run.timed_out());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"shown CloseRequested", "shown Destroyed",
                                                "hidden CloseRequested", "hidden Destroyed"}));
}

TEST(ShellWindowEvents, ResizeMoveAndFocusReachTheHandler) {
    ShellRun run;
    run.add_page("/blank.html", "<!doctype html><p>blank</p>");
    run.add_window("main", "blank.html");
    std::set<std::string> seen;
    run.config.handlers.window_event = [&](const WindowEvent& event) {
        if (event.window.label() != "main") return;
        seen.insert(kind_name(event.kind));
        GtkWindow* window = window_titled("test main");
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        if (seen.count("Focused") && seen.count("Moved") && width == 320 && height == 240) run.finish();
    };
    run.config.handlers.setup = [](Application& app) -> Result<void> {
        app.backend().post([] {
            GtkWindow* window = window_titled("test main");
            gtk_window_resize(window, 320, 240);
            gtk_window_move(window, 40, 30);
            gtk_window_present(window);
        });
        return {};
    };
    ASSERT_EQ(run.run(0), "");
    EXPECT_FALSE(run.timed_out());
    EXPECT_EQ(seen.count("Resized"), 1u);
    EXPECT_EQ(seen.count("Moved"), 1u);
    EXPECT_EQ(seen.count("Focused"), 1u);
}

}  // namespace
}  // namespace orvanta::shell::testing
