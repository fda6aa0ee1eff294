// SPDX-License-Identifier: MIT
#include "server/splash_window.hpp"

namespace orvanta::server {

shell::WindowDefinition splash_window_definition() {
    shell::WindowDefinition definition;
    definition.label = kSplashLabel;
    definition.page = "splash.html";
    definition.title = "Orvanta";
    definition.width = 500.0;
    definition.height = 350.0;
    definition.resizable = false;
    definition.decorations = false;
    definition.transparent = true;
    definition.always_on_top = true;
    definition.centered = true;
    definition.visible = true;
    // On screen for a moment only: painted sooner without the engine's compositing set-up.
    definition.composited = false;
    definition.menu = shell::WindowMenu::OwnEmpty;
    // The splash page's body background (public/splash.html), painted by the window itself from
    // its first frame, so the splash is on screen before its page has loaded.
    definition.background = {135.0, {{0.0, 0x1e3c72}, {0.5, 0x2a5298}, {1.0, 0x7e22ce}}};
    return definition;
}

}  // namespace orvanta::server
