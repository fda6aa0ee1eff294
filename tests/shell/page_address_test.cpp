// SPDX-License-Identifier: MIT
// The one reading of page addresses every backend and the link, asset and download checks use:
// the parts a decision compares, and the addresses built to fool a looser reading.
#include <gtest/gtest.h>

#include "shell/page_address.hpp"

namespace orvanta::shell {
namespace {

struct AddressCase {
    const char* address;
    bool valid;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
};

TEST(ParsedAddress, GivesThePartsADecisionCompares) {
    const AddressCase cases[] = {
        {"http://localhost:8001/x?y#z", true, "http", "localhost", 8001, "/x"},
        {"HTTP://LocalHost:8001", true, "http", "localhost", 8001, ""},
        {"http://host?q", true, "http", "host", -1, ""},
        {"http://localhost:/x", true, "http", "localhost", -1, "/x"},
        // The user name and password are not the host, however they are written.
        {"http://user:secret@localhost:8001/", true, "http", "localhost", 8001, "/"},
        {"http://localhost@evil.example/", true, "http", "evil.example", -1, "/"},
        {"http://localhost:8001@evil.example:8001/", true, "http", "evil.example", 8001, "/"},
        {"http://evil.example\\@localhost/", true, "http", "evil.example", -1, "\\@localhost/"},
        {"http://localhost.evil.example/", true, "http", "localhost.evil.example", -1, "/"},
        {"http://ho%41st/", true, "http", "hoast", -1, "/"},
        {"http://[::1]:8001/", true, "http", "[::1]", 8001, "/"},
        {"http://127.0.0.1:8001/", true, "http", "127.0.0.1", 8001, "/"},
        {"orvanta://app/index.html", true, "orvanta", "app", -1, "/index.html"},
        {"orvanta-asset://localhost/KEY/%2Ftmp%2Fa%20b?x#y", true, "orvanta-asset", "localhost", -1,
         "/KEY/%2Ftmp%2Fa%20b"},
        // A lone '%' past the host stays as written and the address stays readable.
        {"http://localhost:8001/#filter=50%", true, "http", "localhost", 8001, "/"},
        {"http://localhost:8001/a%zz?q=1%", true, "http", "localhost", 8001, "/a%zz"},
        {"x://h/p%", true, "x", "h", -1, "/p%"},
        {"file:///etc/passwd", true, "file", "", -1, "/etc/passwd"},
        {"about:blank", true, "about", "", -1, "blank"},
        {"blob:http://localhost:8001/0b1c", true, "blob", "", -1, "http://localhost:8001/0b1c"},
        {"mailto:someone@example.org", true, "mailto", "", -1, "someone@example.org"},
        {"localhost:8001", true, "localhost", "", -1, "8001"},
        // Not addresses this reading accepts.
        {"http://localhost:abc/", false, "http", "", -1, "/"},
        {"http://localhost:99999/", false, "http", "", -1, "/"},
        {"http://[::1/", false, "http", "", -1, "/"},
        // A broken escape in the host is kept as written, never read past.
        {"http://ho%4/", false, "http", "ho%4", -1, "/"},
        {"http://ho%", false, "http", "ho%", -1, ""},
        {"1http://x/", false, "", "", -1, ""},
        {"/index.html", false, "", "", -1, ""},
        {"", false, "", "", -1, ""},
    };
    for (const AddressCase& c : cases) {
        const ParsedAddress parts = parse_address(c.address);
        EXPECT_EQ(parts.valid, c.valid) << c.address;
        EXPECT_EQ(parts.scheme, c.scheme) << c.address;
        EXPECT_EQ(parts.host, c.host) << c.address;
        EXPECT_EQ(parts.port, c.port) << c.address;
        EXPECT_EQ(parts.path, c.path) << c.address;
    }
}

TEST(ParsedAddress, OriginsAreEqualExactlyWhenSchemeHostAndPortAre) {
    EXPECT_EQ(origin_of("http://localhost:8001/a?b#c"), "http://localhost:8001");
    EXPECT_EQ(origin_of("http://localhost:8001/a"), origin_of("HTTP://LOCALHOST:8001/other#x"));
    EXPECT_NE(origin_of("http://localhost:8001/"), origin_of("http://localhost:8002/"));
    EXPECT_NE(origin_of("http://localhost:8001/"), origin_of("https://localhost:8001/"));
    EXPECT_NE(origin_of("http://localhost/"), origin_of("http://127.0.0.1/"));
    EXPECT_EQ(origin_of("http://localhost/"), "http://localhost:-1");
    EXPECT_EQ(origin_of("not an address"), "");
}

}  // namespace
}  // namespace orvanta::shell
