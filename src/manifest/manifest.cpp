// SPDX-License-Identifier: MIT
// The manifest record. Tables stay tables: identity, the one window, icons, security settings.
#include "manifest/manifest.hpp"

namespace orvanta::manifest {

namespace {

constexpr std::string_view kProductName = "Orvanta";

shell::WindowDefinition main_window() {
    shell::WindowDefinition window;
    window.label = "main";
    window.page = "index.html";
    window.title = std::string(kProductName);
    window.width = 1400.0;
    window.height = 900.0;
    window.resizable = true;
    window.decorations = true;
    window.transparent = false;
    window.always_on_top = false;
    window.centered = true;
    window.visible = false;  // shown only by the hand-over to the analysis server's interface
    window.menu = shell::WindowMenu::Application;
    return window;
}

shell::SecurityPolicy security_settings() {
    shell::SecurityPolicy security;
    security.content_security_policy =
        "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' "
        "'unsafe-inline'; "
        "img-src 'self' data: blob: http://localhost:8001; connect-src 'self' http://localhost:8001 "
        "ws://localhost:8001; font-src 'self' data:";
    security.extend_policy_per_page = true;
    // The analysis server's interface, shown in the main window, reaches the page commands.
    security.remote_access = {"localhost", {"main"}};
    security.file_scope = "**";
    security.link_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    return security;
}

Manifest build_manifest() {
    Manifest m;
    m.identity = {
        kProductName,
        "1.0.0",
        "Orvanta - isotopic analysis and geographic tracing of samples",
        "com.orvanta.desktop",
    };
    m.windows = {main_window()};
    m.icons = {
        "icons/32x32.png",   "icons/128x128.png", "icons/128x128@2x.png", "icons/256x256.png",
        "icons/512x512.png", "icons/icon.ico",    "icons/icon.png",
    };
    m.external_program = "binaries/orvanta_backend";
    m.security = security_settings();
    return m;
}

}  // namespace

const Manifest& manifest() {
    static const Manifest instance = build_manifest();
    return instance;
}

}  // namespace orvanta::manifest
