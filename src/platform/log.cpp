// SPDX-License-Identifier: MIT
#include "platform/log.hpp"

#include <string>

#include "platform/platform.hpp"

namespace orvanta::log {

namespace {
void write_line(platform::StandardStream stream, std::string_view line) {
    // Built whole first, since two write_standard calls would let another thread's output land
    // between text and break.
    std::string whole;
    // Room for the break too: a 5-byte line reserves 6, so push_back does not reallocate.
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    platform::write_standard(stream, whole);
}
}  // namespace

void out(std::string_view line) { write_line(platform::StandardStream::Output, line); }
void err(std::string_view line) { write_line(platform::StandardStream::Error, line); }

}  // namespace orvanta::log
