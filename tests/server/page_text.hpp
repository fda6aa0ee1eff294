// SPDX-License-Identifier: MIT
// Reading what a window's page shows and acting on it as a user would, from the keyboard.
#pragma once

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "shell_run.hpp"

namespace orvanta::testing {

// The text of the page on screen, as a user would copy it: select all, copy, read the clipboard.
// Text that is not displayed is not part of it.
inline std::string copied_text_of(const X11Window& window) {
    static const bool gtk_ready = gtk_init_check(nullptr, nullptr);
    if (!gtk_ready) return {};
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, "", 0);
    const std::string id = std::to_string(window.id);
    const std::string keys = "xdotool windowactivate --sync " + id +
                             " >/dev/null 2>&1; xdotool key --clearmodifiers ctrl+a ctrl+c";
    if (std::system(keys.c_str()) != 0) return {};
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    std::string copied = text != nullptr ? text : "";
    g_free(text);
    return copied;
}

// Keys typed into the window, e.g. "Tab Return".
inline bool type_keys(const X11Window& window, const std::string& keys) {
    const std::string command = "xdotool windowactivate --sync " + std::to_string(window.id) +
                                " >/dev/null 2>&1; xdotool key --clearmodifiers " + keys;
    return std::system(command.c_str()) == 0;
}

}  // namespace orvanta::testing
