// SPDX-License-Identifier: MIT
// Page input and addresses as log lines show them.
#include "common/log_text.hpp"

#include <gtest/gtest.h>

namespace orvanta::log {
namespace {

struct Escaped {
    const char* input;
    const char* shown;
};

TEST(LogText, ControlCharactersAreEscapedAndTheRestKept) {
    const Escaped cases[] = {
        {"fr", "fr"},
        {"C:\\Users\\me\\r\u00e9sum\u00e9 \u2705.txt", "C:\\Users\\me\\r\u00e9sum\u00e9 \u2705.txt"},
        {"fr\n[Config] Saved language: en", "fr\\x0a[Config] Saved language: en"},
        {"a\r\tb\x7f", "a\\x0d\\x09b\\x7f"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"\xc2\x9b"
         "31m \xc2\x85 \xc2\xa0",
         "\\u009b31m \\u0085 \xc2\xa0"},  // C1 controls; U+00A0 kept
        {"\x9b"
         "31m \xff \xc3",
         "\\x9b31m \\xff \\xc3"},  // not UTF-8
        {"\xed\xa0\x80 \xf4\x90\x80\x80", "\\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
    };
    for (const Escaped& c : cases) EXPECT_EQ(escape_controls(c.input), c.shown) << c.input;
    EXPECT_EQ(escape_controls(std::string_view("a\0b", 3)), "a\\x00b");
}

TEST(LogText, AddressesShowSchemeHostAndPathOnly) {
    const Escaped cases[] = {
        {"http://127.0.0.1:8001/export.csv", "http://127.0.0.1:8001/export.csv"},
        {"http://127.0.0.1:8001/api/export?token=secret&id=3#part", "http://127.0.0.1:8001/api/export"},
        {"https://user:password@example.com/a/b.csv?x", "https://example.com/a/b.csv"},
        {"http://localhost:8001", "http://localhost:8001"},
        {"http://localhost:8001?q=1", "http://localhost:8001"},
        {"orvanta-asset://localhost/3f9ce1/home/me/site%2012.png?x",
         "orvanta-asset://localhost/home/me/site%2012.png"},
        {"orvanta-asset://localhost/3f9ce1", "orvanta-asset://localhost/"},
        {"blob:http://127.0.0.1:8001/0b1c-22?x", "blob:http://127.0.0.1:8001/0b1c-22"},
        {"data:text/csv;base64,aWQ7dmFsdWUK", "data:text/csv;base64"},
        {"about:blank#x", "about:blank"},
        {"http://127.0.0.1:8001/a%0Ab\nc", "http://127.0.0.1:8001/a%0Ab\\x0ac"},
    };
    for (const Escaped& c : cases) EXPECT_EQ(address_for_log(c.input, "orvanta-asset"), c.shown) << c.input;
    // Only the keyed scheme loses its first segment.
    EXPECT_EQ(address_for_log("http://h/3f9ce1/a"), "http://h/3f9ce1/a");
}

TEST(LogText, OriginsShowSchemeHostAndPort) {
    const Escaped cases[] = {
        {"http://localhost:8001/index.html?x#y", "http://localhost:8001"},
        {"https://user:password@example.com", "https://example.com"},
        {"orvanta://app/index.html", "orvanta://app"},
        {"blob:http://127.0.0.1:9000/0b1c", "http://127.0.0.1:9000"},
        {"about:blank", "about:"},
        {"data:text/html,<script>", "data:"},
    };
    for (const Escaped& c : cases) EXPECT_EQ(address_origin(c.input), c.shown) << c.input;
}

}  // namespace
}  // namespace orvanta::log
