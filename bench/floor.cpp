// SPDX-License-Identifier: MIT
// The floor: the least a WebKitGTK shell can be. One GTK window, one web view, one address.
// With --echo it also answers the page's "raw" script messages at once and with no work, which is
// the cheapest page -> native -> page round trip this engine offers.
//
// Usage: floor [--echo] [--size WxH] URL
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Answers every message with the same short text, as a language query would.
gboolean on_raw_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "fr");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

struct Options {
    bool echo = false;
    int width = 500;
    int height = 350;
    const char* url = nullptr;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--echo") == 0) {
            options.echo = true;
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2) return false;
        } else {
            options.url = argv[i];
        }
    }
    return options.url != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: floor [--echo] [--size WxH] URL\n");
        return 2;
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (options.echo) {
        g_signal_connect(content, "script-message-with-reply-received::raw", G_CALLBACK(on_raw_message), nullptr);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "raw", nullptr);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Orvanta");
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
