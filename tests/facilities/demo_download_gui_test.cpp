// SPDX-License-Identifier: MIT
// The demo server's "Télécharger modèle CSV" end to end: the real demo server on port 8001, its
// page in the real GTK backend under the test display, the menu entry's script as the menu
// dispatch sends it, and the save dialog answered with a key press as a user would.
#include <gtest/gtest.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "child.hpp"
#include "fixtures.hpp"
#include "harness.hpp"
#include "menu/dispatch.hpp"

namespace orvanta::shell::testing {
namespace {

using namespace std::chrono_literals;
using orvanta::testing::TempFolder;
using orvanta::testing::wait_until;
namespace fs = std::filesystem;

TEST(DemoServerDownload, TheCsvTemplateIsSavedThroughTheDialog) {
    TempFolder temp;
    const fs::path home = temp.path() / "home";
    const fs::path downloads = home / "Downloads";
    fs::create_directories(downloads);
    fs::create_directories(temp.path() / "config");
    write_bytes(temp.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (temp.path() / "cache").c_str(), 1);

    auto server = orvanta::testing::start_child(
        DEMO_SERVER, {}, {{"ORVANTA_SECURITY_TOKEN", "demo-download-test-token-0123456789abcdefg"}},
        temp.path());
    httplib::Client client("127.0.0.1", 8001);
    ASSERT_TRUE(wait_until(
        [&] {
            auto health = client.Get("/health");
            return health && health->status == 200;
        },
        30s))
        << "the demo server did not start";
    const auto expected = client.Get("/api/csv-template");
    ASSERT_TRUE(expected);

    const auto command = orvanta::menu::resolve_menu_command("download_csv_template");
    ASSERT_TRUE(command.has_value());
    ShellRun run;
    run.add_window("main", "http://localhost:8001/");
    std::atomic<bool> loaded{false};
    run.config.handlers.setup = [&](Application&) -> Result<void> {
        g_timeout_add(
            50,
            [](gpointer data) -> gboolean {
                GtkWindow* window = find_toplevel("test main");
                GtkWidget* view =
                    window != nullptr ? find_widget(GTK_WIDGET(window), "WebKitWebView") : nullptr;
                const char* uri = view != nullptr ? webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)) : nullptr;
                if (uri == nullptr || g_strcmp0(uri, "http://localhost:8001/") != 0 ||
                    webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view))) {
                    return G_SOURCE_CONTINUE;
                }
                static_cast<std::atomic<bool>*>(data)->store(true);
                return G_SOURCE_REMOVE;
            },
            &loaded);
        return {};
    };
    const fs::path saved = downloads / "modele_import.csv";
    std::thread user([&] {
        if (wait_until([&] { return loaded.load(); }, 30s)) {
            if (auto window = run.app() != nullptr ? run.app()->window("main") : std::nullopt) {
                window->eval(command->script);
            }
            const std::string dialog = window_id("Save download", temp.path(), std::chrono::seconds(40));
            if (!dialog.empty()) {
                xdotool({"windowactivate", "--sync", dialog, "key", "--clearmodifiers", "Return"},
                        temp.path());
                wait_until([&] { return fs::exists(saved) && read_bytes(saved) == expected->body; }, 20s);
            }
        }
        run.finish();
    });
    const std::string built = run.run(0, 100s);
    user.join();
    client.Post("/api/shutdown");
    orvanta::testing::wait_child(server, 10s);
    ASSERT_EQ(built, "");
    EXPECT_EQ(read_bytes(saved), expected->body);
    EXPECT_EQ(expected->body.rfind("sample_id,", 0), 0u);
}

}  // namespace
}  // namespace orvanta::shell::testing
