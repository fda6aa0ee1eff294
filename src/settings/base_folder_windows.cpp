// SPDX-License-Identifier: MIT
#include "settings/base_folder.hpp"

namespace orvanta::settings {

// Lists the two Windows candidates in order; the array is static so the returned span stays valid.
std::span<const BaseFolderSource> base_folder_sources() {
    static constexpr BaseFolderSource kSources[] = {
        {"LOCALAPPDATA", ""},
        {"APPDATA", ""},
    };
    return kSources;
}

}  // namespace orvanta::settings
