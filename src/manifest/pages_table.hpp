// SPDX-License-Identifier: MIT
// The table the page generator writes at build time (pages_generated.cpp in the build tree).
#pragma once

#include <cstddef>

namespace orvanta::manifest::generated {

struct PageEntry {
    const char* path;                 // "/index.html"
    const unsigned char* compressed;  // Brotli
    std::size_t compressed_size;
    std::size_t original_size;
    const char* content_type;
    const char* script_hash;  // "sha256-…" of the page's one inline script, or ""
};

struct IconEntry {
    const unsigned char* compressed;  // Brotli of width x height RGBA pixels
    std::size_t compressed_size;
    int width;
    int height;
};

extern const PageEntry kPages[];
extern const std::size_t kPageCount;
extern const IconEntry kWindowIcon;

}  // namespace orvanta::manifest::generated
