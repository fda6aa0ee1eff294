// SPDX-License-Identifier: MIT
// The compiled-in pages: looked up by path and decompressed on every request, so no page ever
// exists as a file beside the program.
#include <brotli/decode.h>

#include <vector>

#include "manifest/manifest.hpp"
#include "manifest/pages_table.hpp"

namespace orvanta::manifest {

namespace {

// The generator recorded the exact size, so one call fills the buffer.
bool decompress_into(const unsigned char* compressed, std::size_t compressed_size, std::uint8_t* out,
                     std::size_t original_size) {
    std::size_t size = original_size;
    const BrotliDecoderResult result = BrotliDecoderDecompress(compressed_size, compressed, &size, out);
    return result == BROTLI_DECODER_RESULT_SUCCESS && size == original_size;
}

std::optional<std::string> decompress(const generated::PageEntry& entry) {
    std::string body(entry.original_size, '\0');
    if (!decompress_into(entry.compressed, entry.compressed_size,
                         reinterpret_cast<std::uint8_t*>(body.data()), body.size()))
        return std::nullopt;
    return body;
}

// Decompressed on the first call and kept for the rest of the run; empty when there is no icon.
const std::vector<std::uint8_t>& window_icon_pixels() {
    static const std::vector<std::uint8_t> pixels = [] {
        const generated::IconEntry& icon = generated::kWindowIcon;
        if (icon.compressed == nullptr || icon.width <= 0 || icon.height <= 0)
            return std::vector<std::uint8_t>{};
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(icon.width) *
                                       static_cast<std::size_t>(icon.height) * 4);
        if (!decompress_into(icon.compressed, icon.compressed_size, rgba.data(), rgba.size())) rgba.clear();
        return rgba;
    }();
    return pixels;
}

}  // namespace

std::optional<shell::CompiledPage> compiled_page(std::string_view path) {
    for (std::size_t i = 0; i < generated::kPageCount; ++i) {
        const generated::PageEntry& entry = generated::kPages[i];
        if (path != entry.path) continue;
        std::optional<std::string> body = decompress(entry);
        if (!body) return std::nullopt;
        return shell::CompiledPage{std::move(*body), entry.content_type, entry.script_hash};
    }
    return std::nullopt;
}

Icon window_icon() {
    const std::vector<std::uint8_t>& pixels = window_icon_pixels();
    if (pixels.empty()) return Icon{nullptr, 0, 0};
    return Icon{pixels.data(), generated::kWindowIcon.width, generated::kWindowIcon.height};
}

}  // namespace orvanta::manifest
