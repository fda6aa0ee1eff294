// SPDX-License-Identifier: MIT
// Shared pieces of the facility tests: test pages, a recorder standing in for xdg-open, and a
// PNG made on the spot.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvanta::shell::testing {

// A page whose script runs `script` after defining:
//   attempt(f)   -> { ok: true, value } or { ok: false, error }   (awaits f())
//   report(r)    -> orvanta.invoke('report', r)
std::string facility_page(const std::string& script);

// The same for a remote page that may be refused: it reports through its own server.
std::string remote_facility_page(const std::string& script);

// Puts an executable "xdg-open" into `folder` that appends its first argument, one line each,
// to `record`, and puts `folder` first on this process's PATH (posix_spawnp looks there).
void install_link_recorder(const std::filesystem::path& folder, const std::filesystem::path& record);
// The lines recorded so far.
std::vector<std::string> recorded_links(const std::filesystem::path& record);

// Writes a PNG of the given size. Returns false when it could not be written.
bool write_png(const std::filesystem::path& path, int width, int height);

// Runs xdotool with `arguments` and waits for it (at most 5 s); output files go to `scratch`.
void xdotool(const std::vector<std::string>& arguments, const std::filesystem::path& scratch);
// The X window id of the window titled exactly `title`, waiting up to `patience`; "" when none came.
std::string window_id(const std::string& title, const std::filesystem::path& scratch,
                      std::chrono::seconds patience = std::chrono::seconds(10));

// Main thread: the shown toplevel titled `title`, and the first widget of GType `type_name` in
// it (e.g. "WebKitWebView"); nullptr when there is none.
GtkWindow* find_toplevel(const std::string& title);
GtkWidget* find_widget(GtkWidget* root, const char* type_name);
// The X window id of a realized toplevel (for xdotool); 0 when it has none.
unsigned long x_window_id(GtkWidget* toplevel);

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace orvanta::shell::testing
