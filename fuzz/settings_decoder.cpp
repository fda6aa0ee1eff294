// SPDX-License-Identifier: MIT
// The settings file's text through the strict decoder. What it accepts must survive a round trip
// through the encoder unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/codec_detail.hpp"
#include "settings/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvanta::settings;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<AppConfig> decoded = decode_config(text);
    if (!decoded) return 0;
    auto encoded = try_encode_config(*decoded);
    if (!encoded) std::abort();  // the decoder accepted a language the encoder cannot write
    const std::optional<AppConfig> again = decode_config(encoded.value());
    if (!again || again->language != decoded->language) std::abort();
    return 0;
}
