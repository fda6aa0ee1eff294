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
    definition.menu = shell::WindowMenu::OwnEmpty;
    return definition;
}

}  // namespace orvanta::server
