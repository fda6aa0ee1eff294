// SPDX-License-Identifier: MIT
// The compiled-in pages: looked up by path and decompressed on every request, so no page ever
// exists as a file beside the program.
#include <brotli/decode.h>

#include "manifest/manifest.hpp"
#include "manifest/pages_table.hpp"

namespace orvanta::manifest {

namespace {

std::optional<std::string> decompress(const generated::PageEntry& entry) {
    std::string body(entry.original_size, '\0');
    std::size_t size = body.size();
    // The generator recorded the exact size, so one call fills the buffer.
    const BrotliDecoderResult result = BrotliDecoderDecompress(entry.compressed_size, entry.compressed, &size,
                                                               reinterpret_cast<std::uint8_t*>(body.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.original_size) return std::nullopt;
    return body;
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
    return Icon{generated::kWindowIcon.rgba, generated::kWindowIcon.width, generated::kWindowIcon.height};
}

}  // namespace orvanta::manifest
