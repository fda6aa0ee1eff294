// SPDX-License-Identifier: MIT
// Watches a window's web view for the end of its web process and carries out what the
// platform-neutral recovery decides (core/page_recovery.hpp): load the page again, or show the
// notice. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/backend_gtk.hpp"

namespace orvanta::shell::gtk {

// From now on, an end of the view's web process that the shell did not ask for is recovered.
// The window's record is the signal's data, so the backend's disconnection by data ends it.
void recover_web_process_ends(GtkWindowRecord& window, WebKitWebView* view);

}  // namespace orvanta::shell::gtk
