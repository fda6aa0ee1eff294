// SPDX-License-Identifier: MIT
// Where the settings folder may live, per OS: a list of environment variables tried in order.
#pragma once

#include <span>
#include <string_view>

namespace orvanta::settings {

struct BaseFolderSource {
    const char* variable;        // the first one that is set (and valid Unicode) wins
    std::string_view subfolder;  // appended to its value; empty for the value itself
    // The XDG base directory rules read an empty value as unset; the Windows names count it as
    // set, which makes the path relative.
    bool empty_means_unset = false;
};

// The candidates in order; when none is set the base folder is ".", the working directory.
std::span<const BaseFolderSource> base_folder_sources();

}  // namespace orvanta::settings
