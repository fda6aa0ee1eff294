// SPDX-License-Identifier: MIT
// Where pages keep their data: one folder named after the application under the user's data
// folder (local storage, IndexedDB, the Cache API, cookies), and only the HTTP cache under the
// user's cache folder. Left alone, the engine would name both folders after the executable, so a
// renamed program would start with empty storage, and put the Cache API where cache cleaners
// wipe it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>  // program_invocation_short_name
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/log.hpp"
#include "shell/gtk/hosting_gtk.hpp"

namespace orvanta::shell::gtk {

namespace fs = std::filesystem;

namespace {

// What the engine's default layout keeps under its cache folder.
constexpr const char* kCacheApiFolder = "CacheStorage";
constexpr const char* kHttpCacheFolder = "WebKitCache";
constexpr const char* kCookieFile = "cookies.sqlite";

// Renames `from` to `to` when `from` exists and `to` does not; a failure is described in `failures`.
void move_if_present(const fs::path& from, const fs::path& to, std::vector<std::string>& failures) {
    std::error_code error;
    if (!fs::exists(from, error) || fs::exists(to, error)) return;
    fs::create_directories(to.parent_path(), error);
    fs::rename(from, to, error);
    if (error)
        failures.push_back("cannot move " + from.string() + " to " + to.string() + ": " + error.message());
}

// The name the engine gave its default folders in earlier versions: the program name GLib derived
// from argv[0]. The program name is now the application identifier, so it is read from argv[0].
std::string engine_default_name() {
    const char* name = program_invocation_short_name;
    return name != nullptr ? name : "";
}

// The folder made (with any missing folder above it) or, when it exists already, tightened to
// 0700: an earlier version, or the move above, may have made it with the usual 0755.
void make_private_folder(const fs::path& folder, std::vector<std::string>& failures) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), 0700) != 0)
        failures.push_back("cannot make " + folder.string() + " private: " + std::strerror(errno));
}

// The cookie file is made (empty, which SQLite takes for an empty database) or tightened to 0600
// before the engine opens it: the engine would create it with the usual 0644.
void make_private_file(const fs::path& file, std::vector<std::string>& failures) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0)
        failures.push_back("cannot make " + file.string() + " private: " + std::strerror(errno));
    if (fd >= 0) ::close(fd);
}

}  // namespace

std::vector<std::string> keep_web_data_private(const WebDataFolders& folders) {
    std::vector<std::string> failures;
    make_private_folder(folders.data, failures);
    make_private_folder(folders.cache, failures);
    if (failures.empty()) make_private_file(folders.data / kCookieFile, failures);
    return failures;
}

WebDataFolders web_data_folders(const std::string& name) {
    return {fs::path(g_get_user_data_dir()) / name, fs::path(g_get_user_cache_dir()) / name};
}

std::vector<std::string> adopt_legacy_web_data(const WebDataFolders& legacy, const WebDataFolders& current) {
    std::vector<std::string> failures;
    std::error_code error;
    if (fs::exists(current.data, error) || error) return failures;
    if (legacy.data != current.data) move_if_present(legacy.data, current.data, failures);
    move_if_present(legacy.cache / kCacheApiFolder, current.data / kCacheApiFolder, failures);
    if (legacy.cache != current.cache) {
        move_if_present(legacy.cache / kHttpCacheFolder, current.cache / kHttpCacheFolder, failures);
        fs::remove(legacy.cache, error);  // only when nothing else is left in it
    }
    return failures;
}

WebKitWebContext* create_web_context(const std::string& data_folder_name) {
    if (data_folder_name.empty()) return webkit_web_context_new();
    const WebDataFolders folders = web_data_folders(data_folder_name);
    const std::string legacy_name = engine_default_name();
    if (!legacy_name.empty()) {
        // Data of earlier versions, which left the engine's layout alone, is moved over once.
        for (const std::string& failure : adopt_legacy_web_data(web_data_folders(legacy_name), folders)) {
            log::err("[Startup] web data of the earlier layout not moved: " + failure);
        }
    }
    // Cookies and storage hold logins: the folders are the user's alone.
    for (const std::string& failure : keep_web_data_private(folders)) log::err("[Startup] " + failure);
    const std::string data = folders.data.string();
    const std::string cache = folders.cache.string();
    // The base cache folder also holds the Cache API and the HSTS list: the data folder takes it,
    // and only the HTTP cache is sent to the cache folder.
    auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                     "base-cache-directory", data.c_str(), "disk-cache-directory", cache.c_str(), nullptr));
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager);
    const std::string cookie_file = (folders.data / kCookieFile).string();
    webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

}  // namespace orvanta::shell::gtk
