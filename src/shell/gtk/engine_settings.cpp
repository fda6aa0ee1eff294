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
}

void tune_view_for_one_application(WebKitWebView* view) {
    // Composited layers in graphics memory cost every web process tens of megabytes (half of
    // the idle interface's web process), and on machines without a GPU their rendering is done by
    // the processor anyway. Forms, tables and charts paint on the processor at a fraction of that;
    // WebGL stays available to pages.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace orvanta::shell::gtk
