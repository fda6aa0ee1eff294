// SPDX-License-Identifier: MIT
// The compiled-in manifest: identity, the main window, the compiled-in pages, the package
// contents and the security settings. Constant; nothing is read from disk.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace orvanta::manifest {

struct Identity {
    std::string_view product_name;
    std::string_view version;
    std::string_view description;
    std::string_view identifier;
};

struct Manifest {
    Identity identity;
    std::vector<shell::WindowDefinition> windows;
    std::vector<std::string_view> icons;
    std::string_view external_program;
    shell::SecurityPolicy security;
};

const Manifest& manifest();

// A compiled-in page by its path ("/index.html", "/splash.html"), decompressed.
std::optional<shell::CompiledPage> compiled_page(std::string_view path);

// The window icon compiled in at build time (RGBA, 256 x 198), stored compressed and decompressed
// on the first call; the pixels stay valid for the rest of the run. Null when there is none.
struct Icon {
    const unsigned char* rgba;
    int width;
    int height;
};
Icon window_icon();

}  // namespace orvanta::manifest
