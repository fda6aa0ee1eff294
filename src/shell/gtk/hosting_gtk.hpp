// SPDX-License-Identifier: MIT
// Hosting a web application as faithfully as a browser would: the view's real size before the
// window is shown, keys to the page first, one persistent data folder with cookies, links that
// leave the application opened by the system, the page unloaded before its window closes, and a
// context menu and script dialogs that belong to a desktop application. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace orvanta::shell::gtk {

// ---- Size and keys (hosting_window.cpp) -----------------------------------------------------

// Lays the content of a window that is not shown yet out at the window's default size, so a page
// loading into it meanwhile sees its real viewport (the window's inner size less the menu bar).
// The window is realized, never mapped: it stays invisible until it is shown.
void lay_out_while_hidden(GtkWindow* window);

// Key presses go to the focused widget (the web view) first, as in a browser; only keys the page
// and the engine leave alone reach the window's accelerators and mnemonics.
void give_keys_to_focus_first(GtkWindow* window);

// ---- Web data (hosting_data.cpp) ------------------------------------------------------------

struct WebDataFolders {
    std::filesystem::path data;   // storage, databases, Cache API, cookies
    std::filesystem::path cache;  // the HTTP cache alone
};

// "<XDG_DATA_HOME>/<name>" and "<XDG_CACHE_HOME>/<name>".
WebDataFolders web_data_folders(const std::string& name);

// Moves what the engine wrote under its default layout (`legacy.data` for storage and databases,
// `legacy.cache` for the Cache API and the HTTP cache) into `current`, once: only when
// `current.data` does not exist yet. Returns one text per move that failed; what could not be
// moved stays where it was.
std::vector<std::string> adopt_legacy_web_data(const WebDataFolders& legacy, const WebDataFolders& current);

// Makes both folders (and any missing folder above them) and the cookie file in `folders.data`
// the user's alone: folders 0700, the cookie file 0600, made when missing and tightened when they
// exist. Returns one text per failure.
std::vector<std::string> keep_web_data_private(const WebDataFolders& folders);

// The engine's context. With a folder name: every page's data in that folder (cookies in SQLite),
// data of the default layout adopted first. Without one: the engine's defaults.
WebKitWebContext* create_web_context(const std::string& data_folder_name);

// ---- Native background (hosting_background.cpp) ---------------------------------------------

// Paints the gradient over a `width` x `height` area exactly as the page's CSS places it.
void paint_background(cairo_t* cr, double width, double height, const WindowBackground& background);

// The window paints `background` (a copy) in every frame, under its content, from the first
// frame it is shown in. Nothing when the background has no stops.
void paint_background_natively(GtkWindow* window, const WindowBackground& background);

// ---- Engine settings (hosting_engine.cpp) ---------------------------------------------------

// Settings suited to one application's interface rather than a browser: no back/forward page
// cache, no spare process, a small memory cache.
void tune_engine_for_one_application(WebKitWebContext* context);

// ---- Navigation (hosting_links.cpp) ---------------------------------------------------------

// Every navigation and new-window request of the view is judged by policy::judge_navigation and
// policy::judge_new_window (shell/policy/navigation.hpp): what is not to load stays out of the view.
void keep_navigation_in_application(WebKitWebView* view, const SecurityPolicy& policy);

// ---- Context menu (hosting_context_menu.cpp) ------------------------------------------------

// True for the context menu entries an application keeps: editing, copy link and spelling.
bool context_action_kept(WebKitContextMenuAction action);

// Keeps only those entries; no menu at all when none is left. Developer tools stay off.
void trim_context_menu(WebKitWebView* view);

// ---- Script dialogs (hosting_script_dialogs.cpp) --------------------------------------------

// alert, confirm, prompt and the leave-page question in the shell's own dialogs, modal to the
// window that holds the view. Titled `title` when the view's top document asks and
// `page_admitted` holds for the page it shows; titled with the asking document's origin when a
// frame asks or the page is not admitted, so no other document can speak as the application
// (policy::decide_script_dialog, shell/policy/script_dialogs.hpp).
// Must be called before the view loads anything (it adds a script to the view's documents).
void use_titled_script_dialogs(WebKitWebView* view, std::string title, std::function<bool()> page_admitted);

// ---- Unload (hosting_unload.cpp) ------------------------------------------------------------

// Unloads the view's page (its beforeunload, pagehide and unload handlers run, its storage
// writes are handed to the engine) by loading an empty page, then calls `done` once: when the
// empty page has loaded, at once when there is no page to unload, or after a few seconds when
// the page does not let go. A leave-page question asked meanwhile is answered "leave".
void unload_page(WebKitWebView* view, std::function<void()> done);

// True while unload_page is at work on the view.
bool page_unloading(WebKitWebView* view);

}  // namespace orvanta::shell::gtk
