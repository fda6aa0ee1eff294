// SPDX-License-Identifier: MIT
// How fast can this engine bring a large text into a page at all? Times, in one page, the two
// routes a shell could use for a large command answer: a script message reply holding the string,
// and fetch() of an address under a URI scheme of the application's own that streams the file.
// Neither involves the shell; the figures tell what any route through WebKitGTK can reach here.
//
// Usage: routes FILE...   prints one line "DONE {json}" with milliseconds per route and file,
// or "DONE error ..." and exits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The page reads its file list from the URL fragment and measures one route at a time, so no two
// transfers overlap; the 200 ms wait between them lies outside the timed span. Each time runs from
// the request until the whole text is a JavaScript string. The length check compares UTF-16 units
// with the file's bytes, so input has to be ASCII: "é" is two bytes but one unit and ends the run
// with an error. Results are keyed by route and base name, as in "reply:a.txt"; a later file with
// the same base name replaces the earlier figure.
constexpr const char* kPage = R"(<!doctype html><html><body><script>
const files = JSON.parse(decodeURIComponent(location.hash.slice(1)));
async function timeReply(path) {
  const start = performance.now();
  const text = await window.webkit.messageHandlers.read.postMessage(path);
  return [performance.now() - start, text.length];
}
async function timeScheme(path) {
  const start = performance.now();
  const text = await (await fetch('routes://files' + path)).text();
  return [performance.now() - start, text.length];
}
async function run() {
  const result = {};
  for (const file of files) {
    for (const [route, measure] of [['reply', timeReply], ['scheme', timeScheme]]) {
      const [ms, length] = await measure(file.path);
      if (length !== file.bytes) throw new Error(route + ' ' + file.path + ': ' + length + ' characters');
      result[route + ':' + file.name] = ms;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
  document.title = 'DONE ' + JSON.stringify(result);
}
run().catch((error) => { document.title = 'DONE error ' + error.message; });
</script></body></html>)";

// The reply route: the whole file is read into memory before anything is answered. An error reply
// rejects the page's promise, which ends the run through its catch handler.
gboolean on_read(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    char* path = jsc_value_to_string(message);
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path, &contents, &length, nullptr)) {
        webkit_script_message_reply_return_error_message(reply, "cannot read the file");
    } else {
        // The bytes object takes over the buffer, so contents must not be freed separately.
        GBytes* bytes = g_bytes_new_take(contents, length);
        JSCValue* text = jsc_value_new_string_from_bytes(jsc_value_get_context(message), bytes);
        webkit_script_message_reply_return_value(reply, text);
        g_object_unref(text);
        g_bytes_unref(bytes);
    }
    g_free(path);
    // TRUE tells WebKit that this handler has dealt with the message and its reply.
    return TRUE;
}

void on_scheme(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == "/page.html") {
        // The stream borrows the static text, hence no free function; -1 means it is
        // null-terminated.
        GInputStream* page = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
        webkit_uri_scheme_request_finish(request, page, static_cast<gint64>(std::strlen(kPage)), "text/html");
        g_object_unref(page);
        return;
    }
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read(file, nullptr, &error);
    // The size is queried only if the open succeeded, so error is set at most once, and a null
    // info means that it is set.
    GFileInfo* info = stream ? g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE,
                                                 nullptr, &error)
                             : nullptr;
    if (info) {
        webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), g_file_info_get_size(info),
                                         "text/plain; charset=utf-8");
        g_object_unref(info);
    } else {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
    // The stream may be open even when the size query failed, so it is released on both paths.
    if (stream) g_object_unref(stream);
    g_object_unref(file);
}

// The title is the page's way out: success and failure both begin with "DONE", and either one
// prints the line and ends the main loop. Other titles, or none yet, are ignored.
void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
    const char* title = webkit_web_view_get_title(view);
    if (title && std::strncmp(title, "DONE", 4) == 0) {
        std::puts(title);
        std::fflush(stdout);
        gtk_main_quit();
    }
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    std::string files = "[";
    for (int i = 1; i < argc; ++i) {
        GFile* file = g_file_new_for_path(argv[i]);
        // A failed query gives a size of -1, which no text length can equal.
        GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, nullptr,
                                            nullptr);
        char* name = g_file_get_basename(file);
        char* path = g_file_get_path(file);
        // A five-byte /tmp/a.txt as sole argument gives
        // [{"name":"a.txt","path":"/tmp/a.txt","bytes":5}]. With no arguments the list is [] and
        // the page reports an empty result.
        files += std::string(i > 1 ? "," : "") + "{\"name\":\"" + name + "\",\"path\":\"" + path +
                 "\",\"bytes\":" + std::to_string(info ? g_file_info_get_size(info) : -1) + "}";
        g_free(name);
        g_free(path);
        if (info) g_object_unref(info);
        g_object_unref(file);
    }
    files += "]";

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "routes", on_scheme, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "routes");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the handler is registered, so no message can arrive unanswered.
    g_signal_connect(content, "script-message-with-reply-received::read", G_CALLBACK(on_read), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "read", nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
    // Escaping keeps quotes, braces and any "#" from breaking the address; the page undoes it with
    // decodeURIComponent.
    char* fragment = g_uri_escape_string(files.c_str(), nullptr, FALSE);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string("routes://files/page.html#") + fragment).c_str());
    g_free(fragment);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
