// SPDX-License-Identifier: MIT
// The demo server's web files, compiled in.
#pragma once

#include <string_view>
#include <vector>

namespace orvanta::demo {

struct Asset {
    std::string_view name;  // the file name, e.g. "index.html"
    std::string_view bytes;
};

const std::vector<Asset>& assets();

}  // namespace orvanta::demo
