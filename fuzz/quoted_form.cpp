// SPDX-License-Identifier: MIT
// The quoted form of paths in log lines, for UTF-8 and UTF-16 text. The result is always valid
// UTF-8 between double quotes, with no raw control character left in it.
#include "server/quoted_form.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace {

void check(const std::string& quoted) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') std::abort();
    if (!orvanta::platform::is_valid_utf8(quoted)) std::abort();
    for (const char c : quoted) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(orvanta::server::quoted_form(std::string_view(reinterpret_cast<const char*>(data), size)));
    std::u16string units(size / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    check(orvanta::server::quoted_form(std::u16string_view(units)));
    return 0;
}
