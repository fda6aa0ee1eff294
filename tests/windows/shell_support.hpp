// SPDX-License-Identifier: MIT
// Helpers for the tests of the Win32 shell in this process: a shell configuration with a
// compiled-in page, and this process's windows found the way another program would find them.
#pragma once

#include <string>
#include <vector>

#include "platform/windows/win32.hpp"
#include "shell/shell.hpp"

namespace orvanta::wintest {

// A window of the compiled-in page with a menu bar of its own, empty.
inline shell::WindowDefinition plain_window(std::string label, bool visible = true) {
    shell::WindowDefinition definition;
    definition.label = std::move(label);
    definition.page = "index.html";
    definition.title = "Orvanta";
    definition.width = 400;
    definition.height = 300;
    definition.visible = visible;
    definition.menu = shell::WindowMenu::OwnEmpty;
    return definition;
}

inline shell::ShellConfig test_config(std::vector<shell::WindowDefinition> windows) {
    shell::ShellConfig config;
    config.identity = {"Orvanta", "1.0.0"};
    config.windows = std::move(windows);
    config.security.content_security_policy = "default-src 'self'";
    config.security.file_scope = "**";
    config.security.link_pattern = "^https://.*$";
    config.pages = [](std::string_view path) -> std::optional<shell::CompiledPage> {
        if (path != "/index.html") return std::nullopt;
        return shell::CompiledPage{"<!doctype html><p>placeholder</p>", "text/html; charset=utf-8", ""};
    };
    return config;
}

inline shell::MenuBar sample_menu() {
    shell::Submenu file{"Fichier", {}};
    file.entries.push_back({shell::MenuItem{"new_project", "Nouveau projet"}});
    return shell::MenuBar{{file}};
}

// The first visible-or-hidden top-level window of this process with that exact title; nullptr
// when there is none.
inline HWND own_window_titled(const std::wstring& title) {
    struct Search {
        const std::wstring* title;
        HWND found;
    } search{&title, nullptr};
    ::EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto& wanted = *reinterpret_cast<Search*>(data);
            DWORD process = 0;
            ::GetWindowThreadProcessId(hwnd, &process);
            if (process != ::GetCurrentProcessId()) return TRUE;
            wchar_t text[256] = {};
            ::GetWindowTextW(hwnd, text, 256);
            if (*wanted.title != text) return TRUE;
            wanted.found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace orvanta::wintest
