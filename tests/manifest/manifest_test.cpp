// SPDX-License-Identifier: MIT
// The constant manifest record: identity, the main window, package contents, security settings.
#include "manifest/manifest.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace orvanta::manifest {
namespace {

// Compares the record returned by manifest() with literals written out here, so changing a name,
// window size, icon or policy means changing this copy as well. The tests share no state and can
// run in any order. Most checks demand exact equality; the description and the identifier are also
// tested by form. The last test compiles the link pattern and tries it on sample links, since
// equal text alone does not show what the pattern accepts.
TEST(Manifest, Identity) {
    const Identity& id = manifest().identity;
    EXPECT_EQ(id.product_name, "Orvanta");
    EXPECT_EQ(id.version, "1.0.0");
    EXPECT_TRUE(id.description.starts_with("Orvanta - ")) << id.description;
    // The prefix is 10 characters long, so at least one more must follow: a bare "Orvanta - "
    // fails.
    EXPECT_GT(id.description.size(), std::string_view("Orvanta - ").size());
    // Reverse-domain: at least two dot-separated lower-case labels.
    EXPECT_TRUE(
        std::regex_match(std::string(id.identifier), std::regex(R"([a-z][a-z0-9-]*(\.[a-z][a-z0-9-]*)+)")))
        << id.identifier;
}

TEST(Manifest, OneHiddenCentredMainWindow) {
    // Stops the test on a wrong count, because front() on an empty vector is undefined.
    ASSERT_EQ(manifest().windows.size(), 1u);
    const shell::WindowDefinition& w = manifest().windows.front();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Orvanta");
    EXPECT_EQ(w.width, 1400.0);
    EXPECT_EQ(w.height, 900.0);
    EXPECT_TRUE(w.centered);
    EXPECT_FALSE(w.visible);
    EXPECT_TRUE(w.resizable);
    EXPECT_TRUE(w.decorations);
    EXPECT_FALSE(w.transparent);
    EXPECT_FALSE(w.always_on_top);
    EXPECT_EQ(w.menu, shell::WindowMenu::Application);
}

TEST(Manifest, PackageContents) {
    const std::vector<std::string_view> icons = {
        "icons/32x32.png",   "icons/128x128.png", "icons/128x128@2x.png", "icons/256x256.png",
        "icons/512x512.png", "icons/icon.ico",    "icons/icon.png",
    };
    // Vector equality covers the order as well as the names, so moving an icon in the list fails
    // too.
    EXPECT_EQ(manifest().icons, icons);
    EXPECT_EQ(manifest().external_program, "binaries/orvanta_backend");
}

TEST(Manifest, SecuritySettings) {
    const shell::SecurityPolicy& s = manifest().security;
    EXPECT_EQ(s.content_security_policy,
              "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' "
              "'unsafe-inline'; img-src 'self' data: blob: http://localhost:8001; connect-src 'self' "
              "http://localhost:8001 ws://localhost:8001; font-src 'self' data:");
    EXPECT_TRUE(s.extend_policy_per_page);
    EXPECT_EQ(s.remote_access.host, "localhost");
    EXPECT_EQ(s.remote_access.windows, std::vector<std::string>{"main"});
    EXPECT_EQ(s.file_scope, "**");
    EXPECT_EQ(s.link_pattern, "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
    EXPECT_EQ(s.link_pattern.size(), 42u);
}

TEST(Manifest, LinkPatternNeedsAWordCharacterAndOneMore) {
    // The scheme group ends in \w+ and is followed by .+, so at least two characters must come
    // after the scheme. For "tel:12" the \w+ first takes "12", then gives back the "2" for .+ to
    // match; "tel:1" has nothing to give back and fails.
    const std::regex pattern(manifest().security.link_pattern, std::regex::ECMAScript);
    struct LinkCase {
        const char* link;
        bool allowed;
    };
    for (const LinkCase& c : {LinkCase{"tel:1", false},
                              {"tel:12", true},
                              {"mailto:a@b.c", true},
                              {"https://example.org", true},
                              {"http://x", false},
                              {"ftp://files.example", false},
                              {"javascript:alert(1)", false},
                              {"file:///etc/passwd", false}}) {
        // regex_match needs the whole link to match, not just a part of it.
        EXPECT_EQ(std::regex_match(c.link, pattern), c.allowed) << c.link;
    }
}

}  // namespace
}  // namespace orvanta::manifest
