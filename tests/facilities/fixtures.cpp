// SPDX-License-Identifier: MIT
#include "fixtures.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "child.hpp"

namespace orvanta::shell::testing {

namespace {

// The call to f() sits inside the try, so a synchronous throw and a rejected promise both come
// back as { ok: false }. Thrown values without a message, null included, are turned into text as
// they are.
constexpr const char* kHelpers = R"JS(
async function attempt(f) {
  try { return { ok: true, value: await f() }; }
  catch (e) { return { ok: false, error: String(e && e.message !== undefined ? e.message : e) }; }
}
)JS";

// The script is inserted verbatim, so a literal closing script tag inside it would end the element
// early.
std::string wrap(const std::string& script) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><p>facilities</p><script>" +
           script + "</script></body></html>";
}

}  // namespace

std::string facility_page(const std::string& script) {
    return wrap(std::string(kHelpers) + "function report(r) { return orvanta.invoke('report', r); }\n" +
                script);
}

std::string remote_facility_page(const std::string& script) {
    // With keepalive the POST can outlive the page, so a report sent just before navigation still
    // arrives.
    return wrap(std::string(kHelpers) +
                "function report(r) { return fetch('/report', {method: 'POST', body: JSON.stringify(r), "
                "keepalive: true}); }\n" +
                script);
}

void install_link_recorder(const std::filesystem::path& folder, const std::filesystem::path& record) {
    const std::filesystem::path recorder = folder / "xdg-open";
    {
        // The inner scope closes the stream, so the script is complete and no longer open for
        // writing before it can be executed.
        std::ofstream out(recorder);
        out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    }
    ::chmod(recorder.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // Only processes started after this call inherit the new PATH. With PATH unset and folder
    // /tmp/t, the value becomes /tmp/t:/usr/bin:/bin.
    const std::string value = folder.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    ::setenv("PATH", value.c_str(), 1);
}

std::vector<std::string> recorded_links(const std::filesystem::path& record) {
    std::vector<std::string> lines;
    // A record that does not exist yet fails to open and gives an empty list, so callers can poll
    // before the first link is opened.
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool write_png(const std::filesystem::path& path, int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    if (pixbuf == nullptr) return false;
    // The colour is packed as RGBA: red 0x33, green 0x66, blue 0xcc, and alpha 0xff for opaque.
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved != FALSE;
}

void xdotool(const std::vector<std::string>& arguments, const std::filesystem::path& scratch) {
    auto child = orvanta::testing::start_child("/usr/bin/xdotool", arguments, {}, scratch);
    orvanta::testing::wait_child(child, std::chrono::seconds(5));
}

std::string window_id(const std::string& title, const std::filesystem::path& scratch,
                      std::chrono::seconds patience) {
    std::string id;
    orvanta::testing::wait_until(
        [&] {
            // xdotool treats the name as a regular expression. The anchors keep "Main" from
            // matching "Main 2", but special characters in the title keep their pattern meaning.
            auto child = orvanta::testing::start_child("/usr/bin/xdotool",
                                                       {"search", "--name", "^" + title + "$"}, {}, scratch);
            orvanta::testing::wait_child(child, std::chrono::seconds(5));
            auto lines = orvanta::testing::read_lines(child.stdout_path);
            // Each attempt overwrites id, so it is still empty if patience runs out; with several
            // matches the first printed wins.
            id = lines.empty() ? "" : lines.front();
            return !id.empty();
        },
        patience);
    return id;
}

GtkWindow* find_toplevel(const std::string& title) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = toplevels; item != nullptr && found == nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        const char* name = gtk_window_get_title(window);
        if (name != nullptr && title == name && gtk_widget_get_visible(GTK_WIDGET(window))) found = window;
    }
    // The caller owns the list but not the windows in it, so only the list is freed.
    g_list_free(toplevels);
    return found;
}

GtkWidget* find_widget(GtkWidget* root, const char* type_name) {
    // Accepting null lets a failed find_toplevel result be passed straight in.
    if (root == nullptr) return nullptr;
    // The name must match exactly, so a subclass of the type is not found. The search is depth
    // first, parent before children.
    if (g_strcmp0(G_OBJECT_TYPE_NAME(root), type_name) == 0) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* found = nullptr;
    for (GList* item = children; item != nullptr && found == nullptr; item = item->next) {
        found = find_widget(GTK_WIDGET(item->data), type_name);
    }
    g_list_free(children);
    return found;
}

unsigned long x_window_id(GtkWidget* toplevel) {
    GdkWindow* window = gtk_widget_get_window(toplevel);
    // The GdkWindow is null until the widget is realized, and other display backends have no X id.
    return window != nullptr && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

std::string read_bytes(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    // Existing content is truncated, and binary mode keeps NUL and CR LF bytes unchanged.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace orvanta::shell::testing
