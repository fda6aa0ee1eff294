// SPDX-License-Identifier: MIT
// The page generator's pieces (SHA-256, base64, finding the inline script) and the generator
// program itself: a changed script gives a changed hash in its output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "inline_script.hpp"
#include "sha256.hpp"

namespace orvanta::pagegen {
namespace {

// Checks the hashing, encoding and script-finding functions directly, then runs the generator
// program on small pages written to a temporary folder. The direct tests compare with fixed
// answers. The program tests then use csp_hash_source() to work out the hash they look for in the
// generated text, so they rely on the fixed-answer tests for its correctness. This helper turns a
// digest into lower-case hex, high half of each byte first: 0xe3 becomes "e3".
std::string hex(const std::array<std::uint8_t, 32>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : digest) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
    }
    return out;
}

TEST(Sha256, KnownAnswers) {
    struct Vector {
        std::string message;
        const char* digest;
    };
    // The lengths sit around the 64-byte block. The 56-byte message leaves no room for the padding
    // byte and the 8-byte length (56 + 9 = 65), so a second block is needed. The 64-byte message
    // fills its block, leaving the padding a block of its own, and the million bytes make exactly
    // 15625 full blocks.
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
    };
    for (const Vector& v : vectors)
        EXPECT_EQ(hex(sha256(v.message)), v.digest) << v.message.size() << " bytes";
}

TEST(Base64, PaddingForEachRemainder) {
    const auto encode = [](std::string_view text) {
        return base64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    // Three bytes give four characters, so a remainder of one byte ends in "==" and a remainder of
    // two in "=".
    EXPECT_EQ(encode(""), "");
    EXPECT_EQ(encode("f"), "Zg==");
    EXPECT_EQ(encode("fo"), "Zm8=");
    EXPECT_EQ(encode("foo"), "Zm9v");
    EXPECT_EQ(encode("foob"), "Zm9vYg==");
    // The bits 11111011 11111111 split into 62, 63 and, after two zero bits are added, 60: "+",
    // "/" and "8". This covers both characters outside letters and digits, and bytes above 127.
    EXPECT_EQ(encode("\xFB\xFF"), "+/8=");
}

TEST(CspHashSource, OfAnEmptyScript) {
    // This is the base64 form of the empty-message digest in the first SHA-256 vector.
    EXPECT_EQ(csp_hash_source(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

TEST(InlineScripts, FindsOnlyScriptsWithoutSource) {
    struct Case {
        const char* html;
        std::vector<std::string_view> scripts;
    };
    // The near misses matter most: data-src is not src, a ">" inside a quoted value does not end
    // the tag, and "scripts" is another element. An empty script still counts and yields one empty
    // entry rather than none.
    const Case cases[] = {
        {"<html><body>no script</body></html>", {}},
        {"<script>a()</script>", {"a()"}},
        {"<SCRIPT type=\"module\">\n b();\n</SCRIPT >", {"\n b();\n"}},
        {"<script src=\"x.js\"></script><script>c</script>", {"c"}},
        {"<script data-src=\"x\">d</script>", {"d"}},
        {"<script SRC='y.js'></script>", {}},
        {"<script data-x=\"a>b\">e</script>", {"e"}},
        {"<scripts>not a script</scripts>", {}},
        {"<script></script>", {""}},
        {"<script>f</script><p></p><script>g</script>", {"f", "g"}},
    };
    for (const Case& c : cases) EXPECT_EQ(inline_scripts(c.html), c.scripts) << c.html;
}

// ---- The generator program ----------------------------------------------------------------

class Generator : public ::testing::Test {
protected:
    // The process id and a random number keep test processes that run at the same time out of each
    // other's folders.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("orvanta-pagegen-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device()()));
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Generates a table for one page and returns the generated source text, or "" on failure.
    std::string generate(const std::string& html) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the page before the generator reads it.
        std::ofstream(folder / "page.html", std::ios::binary) << html;
        const std::filesystem::path out = folder / "out.cpp";
        // Without this, a second call in the same test could read the output of the first.
        std::filesystem::remove(out);
        const std::string command = std::string(ORVANTA_PAGEGEN) + " " + out.string() +
                                    " --page /page.html " + (folder / "page.html").string() + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) return "";
        std::ifstream in(out, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(Generator, AChangedScriptChangesTheHash) {
    const std::string first = generate("<body><script>start(1)</script></body>");
    const std::string second = generate("<body><script>start(2)</script></body>");
    EXPECT_NE(first.find(csp_hash_source("start(1)")), std::string::npos) << first;
    EXPECT_NE(second.find(csp_hash_source("start(2)")), std::string::npos) << second;
    // The old hash must be gone as well; finding the new one would not rule out both being listed.
    EXPECT_EQ(second.find(csp_hash_source("start(1)")), std::string::npos);
}

TEST_F(Generator, HashesTheScriptAsParsedWithUnixLineEnds) {
    // The page mixes CRLF with a lone CR inside the script. Both must become a single LF before
    // hashing, since a browser hashes the script text after the parser has done the same.
    const std::string generated = generate("<body>\r\n<script>\r\nstart();\rdone();\r\n</script>\r\n</body>");
    EXPECT_NE(generated.find(csp_hash_source("\nstart();\ndone();\n")), std::string::npos) << generated;
}

TEST(NormalizeNewlines, AsTheHtmlParserDoes) {
    // CRLF is taken as one line end before a lone CR is considered: the run "\n\r\r\n" is LF, CR,
    // CRLF and gives three line ends, not four.
    EXPECT_EQ(normalize_newlines("a\r\nb\rc\n\r\r\nd"), "a\nb\nc\n\n\nd");
    EXPECT_EQ(normalize_newlines(""), "");
    EXPECT_EQ(normalize_newlines("\r"), "\n");
}

TEST_F(Generator, RefusesAPageWithTwoInlineScripts) {
    // The empty string is what generate() returns when the program exits with a status other than
    // 0.
    EXPECT_EQ(generate("<script>a</script><script>b</script>"), "");
}

}  // namespace
}  // namespace orvanta::pagegen
