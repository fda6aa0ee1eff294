// SPDX-License-Identifier: MIT
// A desktop launcher's part in a start: asks the Wayland compositor (WAYLAND_DISPLAY) for an
// activation token, as GNOME Shell or KDE Plasma do for each program they start, and prints it
// for the test to hand to the program it starts (XDG_ACTIVATION_TOKEN).
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-activation-v1-client-protocol.h"

namespace {

struct Launcher {
    xdg_activation_v1* activation = nullptr;
    std::string token;
    bool done = false;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, xdg_activation_v1_interface.name) != 0) return;
    static_cast<Launcher*>(data)->activation =
        static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

void on_token(void* data, xdg_activation_token_v1*, const char* token) {
    auto* launcher = static_cast<Launcher*>(data);
    launcher->token = token;
    launcher->done = true;
}

const wl_registry_listener kRegistryListener{on_global, on_global_remove};
const xdg_activation_token_v1_listener kTokenListener{on_token};

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    Launcher launcher;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &launcher);
    wl_display_roundtrip(display);
    if (launcher.activation == nullptr) {
        std::fprintf(stderr, "the compositor offers no activation\n");
        return 1;
    }
    xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(launcher.activation);
    xdg_activation_token_v1_add_listener(token, &kTokenListener, &launcher);
    xdg_activation_token_v1_commit(token);
    while (!launcher.done && wl_display_dispatch(display) != -1) {
    }
    if (launcher.done) std::printf("%s\n", launcher.token.c_str());
    xdg_activation_token_v1_destroy(token);
    xdg_activation_v1_destroy(launcher.activation);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return launcher.done ? 0 : 1;
}
