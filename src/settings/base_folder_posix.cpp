// SPDX-License-Identifier: MIT
#include "settings/base_folder.hpp"

namespace orvanta::settings {

// The Windows names come first so a user who sets them gets the same place on both systems;
// then the XDG location where Linux users expect their settings. An empty XDG_CONFIG_HOME is
// ignored, as the XDG base directory rules ask.
std::span<const BaseFolderSource> base_folder_sources() {
    static constexpr BaseFolderSource kSources[] = {
        {"LOCALAPPDATA", ""},
        {"APPDATA", ""},
        {"XDG_CONFIG_HOME", "", true},
        {"HOME", ".config"},
    };
    return kSources;
}

}  // namespace orvanta::settings
