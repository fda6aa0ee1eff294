// SPDX-License-Identifier: MIT
#include "shell/win32/webview2_loader.hpp"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"

namespace orvanta::shell::win32::webview2 {

namespace {

std::atomic<CreateEnvironmentFunction> stand_in_entry{nullptr};

}  // namespace

Result<std::filesystem::path> loader_path() {
    // The buffer grows until the whole path fits: a program in a deep folder has a long one.
    std::wstring module(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (length == 0)
            return Error{"cannot find the program's own folder: " + platform::win32::last_error().message};
        if (length < module.size()) {
            module.resize(length);
            break;
        }
        module.resize(module.size() * 2);
    }
    return std::filesystem::path(module).parent_path() / kLoaderFileName;
}

Result<CreateEnvironmentFunction> environment_entry_point() {
    if (CreateEnvironmentFunction stand_in = stand_in_entry.load()) return stand_in;
    static std::mutex mutex;
    static CreateEnvironmentFunction loaded = nullptr;
    std::lock_guard lock(mutex);
    if (loaded != nullptr) return loaded;
    auto path = loader_path();
    if (!path) return Error{path.error()};
    // A full path, and the loader's own dependencies from its folder and System32 only.
    HMODULE loader = ::LoadLibraryExW(path.value().c_str(), nullptr,
                                      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (loader == nullptr) {
        return Error{"cannot load " + platform::path_to_utf8(path.value()) + ": " +
                     platform::win32::last_error().message};
    }
    auto entry = reinterpret_cast<CreateEnvironmentFunction>(
        reinterpret_cast<void*>(::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (entry == nullptr) {
        const Error error = platform::win32::last_error();
        ::FreeLibrary(loader);
        return Error{platform::path_to_utf8(path.value()) +
                     " has no CreateCoreWebView2EnvironmentWithOptions: " + error.message};
    }
    loaded = entry;  // the module stays loaded for the life of the process
    return loaded;
}

void set_environment_entry_point(CreateEnvironmentFunction stand_in) { stand_in_entry.store(stand_in); }

}  // namespace orvanta::shell::win32::webview2
