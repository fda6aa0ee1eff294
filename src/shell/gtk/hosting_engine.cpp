// SPDX-License-Identifier: MIT
// The engine set up for what the shell shows: one application's own interface from one server,
// not the open web. A browser's defaults spend memory on things such a view never uses.
#include "shell/gtk/hosting_gtk.hpp"

namespace orvanta::shell::gtk {

void tune_engine_for_one_application(WebKitWebContext* context) {
    // The browser model keeps pages for back and forward, a warm spare web process and a large
    // memory cache for sites visited again. An application navigates once, to its own server, and
    // replaces its placeholder page: the document viewer model keeps none of these.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Painting without composited layers (hardware acceleration policy "never") would halve the
    // idle interface's web process, but it doubles the page bridge's round trip: not taken.
}

}  // namespace orvanta::shell::gtk
