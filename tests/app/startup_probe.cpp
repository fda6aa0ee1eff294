// SPDX-License-Identifier: MIT
// Runs the real start-up sequence with a test set-up hook instead of the server lifecycle's.
//   startup_probe fail   the hook returns an error
//   startup_probe probe  the hook reports whether the main window exists and is hidden, then
//                        closes it so the event loop ends
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "app/startup.hpp"
#include "platform/log.hpp"

namespace {

int visible_toplevels() {
    int visible = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (gtk_widget_get_visible(GTK_WIDGET(item->data))) ++visible;
    }
    g_list_free(windows);
    return visible;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "fail") {
        const int status = orvanta::app::run_application([](orvanta::shell::Application&) -> orvanta::Result<void> {
            orvanta::log::out("[Probe] visible windows in hook: " + std::to_string(visible_toplevels()));
            return orvanta::Error{"the splash window could not be created"};
        });
        orvanta::log::out("[Probe] visible windows after failure: " + std::to_string(visible_toplevels()));
        orvanta::log::out("[Probe] windows left after failure: " +
                          std::to_string(g_list_length(gtk_window_list_toplevels())));
        return status;
    }
    if (mode == "probe") {
        return orvanta::app::run_application([](orvanta::shell::Application& app) -> orvanta::Result<void> {
            auto main_window = app.window("main");
            orvanta::log::out(std::string("[Probe] main window: ") + (main_window ? "present" : "absent"));
            orvanta::log::out("[Probe] visible windows: " + std::to_string(visible_toplevels()));
            if (main_window) main_window->close();
            return {};
        });
    }
    std::fprintf(stderr, "usage: startup_probe fail|probe\n");
    return 2;
}
