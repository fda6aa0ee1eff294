// SPDX-License-Identifier: MIT
#include "server/quoted_form.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/platform.hpp"

namespace {

using orvanta::server::quoted_form;

// One input and the exact text expected for it, surrounding quotes included.
struct QuotedCase {
    const char* name;
    // A std::string and not a char pointer, so that the "Nul" case can hold three characters with
    // a zero in the middle; its length is passed explicitly.
    std::string text;
    std::string quoted;
    // Shown in test listings by name rather than as raw bytes.
    friend void PrintTo(const QuotedCase& value, std::ostream* out) { *out << value.name; }
};

class QuotedFormTest : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedFormTest, WritesTheQuotedForm) { EXPECT_EQ(quoted_form(GetParam().text), GetParam().quoted); }

const QuotedCase kCases[] = {
    {"Empty", "", R"("")"},
    {"PlainPosixPath", "/opt/orvanta/bin", R"("/opt/orvanta/bin")"},
    {"BackslashesDoubled", R"(C:\Apps\Orvanta)", R"("C:\\Apps\\Orvanta")"},
    {"DoubleQuote", R"(say "hi")", R"("say \"hi\"")"},
    {"Tab", "a\tb", R"("a\tb")"},
    {"CarriageReturn", "a\rb", R"("a\rb")"},
    {"LineFeed", "a\nb", R"("a\nb")"},
    {"Nul", std::string("a\0b", 3), R"("a\0b")"},
    {"OtherControlCharacter",
     "a\x1b"
     "b",
     R"("a\u{1b}b")"},
    {"Delete", "a\x7f", R"("a\u{7f}")"},
    {"C1Control", "a\u0085", R"("a\u{85}")"},
    {"CombiningMark", "e\u0301", R"("e\u{301}")"},
    {"EnclosingMark", "1\u20DD", R"("1\u{20dd}")"},
    {"SpacingMark", "\u0915\u093E", R"("क\u{93e}")"},
    {"FormatCharacter", "a\u200Bb", R"("a\u{200b}b")"},
    {"NoBreakSpace", "a\u00A0b", R"("a\u{a0}b")"},
    {"LineSeparator", "a\u2028", R"("a\u{2028}")"},
    {"PrivateUse", "\uE000", R"("\u{e000}")"},
    {"Unassigned", "\u0378", R"("\u{378}")"},
    {"LoneSurrogateFromAWindowsName", "a\xED\xA0\x80", R"("a\u{d800}")"},
    {"BytesThatAreNotUtf8", "a\xFF\xC3", R"("a\xff\xc3")"},
    {"Apostrophe", "l'analyse", R"("l'analyse")"},
    {"Space", "Program Files", R"("Program Files")"},
    {"AccentedLetters", "/home/zoé/Données/Élan ça", R"("/home/zoé/Données/Élan ça")"},
    {"PrecomposedAccentStaysPlain", "\u00E9", "\"\u00E9\""},
    {"OtherScripts", "/données/日本語/Ελληνικά", R"("/données/日本語/Ελληνικά")"},
    {"Emoji", "🔬", R"("🔬")"},
};

INSTANTIATE_TEST_SUITE_P(Table, QuotedFormTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct Utf16Case {
    const char* name;
    // UTF-16 code units, which may include surrogates without a partner; the expected text stays
    // UTF-8.
    std::u16string text;
    std::string quoted;
    friend void PrintTo(const Utf16Case& value, std::ostream* out) { *out << value.name; }
};

class QuotedUtf16Test : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(QuotedUtf16Test, WritesTheQuotedForm) {
    // The explicit view passes the code units as they are, lone surrogates and embedded zeros
    // included, with no conversion to UTF-8 beforehand.
    EXPECT_EQ(orvanta::server::quoted_form(std::u16string_view(GetParam().text)), GetParam().quoted);
}

// A high surrogate followed by a low one is a single character: U+1F52C is stored as D83D DD2C and
// printed as the emoji. Any other surrogate is escaped alone, so DC00 D800, the wrong order, gives
// two escapes.
const Utf16Case kUtf16Cases[] = {
    {"WindowsFolder", u"C:\\Apps\\Orvanta", R"("C:\\Apps\\Orvanta")"},
    {"ControlsAndQuote", u"\"\t\r\n\x1b", R"("\"\t\r\n\u{1b}")"},
    {"Nul", std::u16string(u"a\0b", 3), R"("a\0b")"},
    {"AccentsAndApostrophe", u"C:\\Users\\Zoé\\l'été", R"("C:\\Users\\Zoé\\l'été")"},
    {"CombiningMark", u"e\u0301", R"("e\u{301}")"},
    {"SurrogatePairIsOneCharacter", u"\U0001F52C", R"("🔬")"},
    {"LoneHighSurrogate",
     u"a\xD800"
     u"b",
     R"("a\u{d800}b")"},
    {"LoneLowSurrogate", u"\xDC00", R"("\u{dc00}")"},
    {"PairInTheWrongOrder", u"\xDC00\xD800", R"("\u{dc00}\u{d800}")"},
};

INSTANTIATE_TEST_SUITE_P(Table, QuotedUtf16Test, ::testing::ValuesIn(kUtf16Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuotedPath, ShowsALoneSurrogateInAWindowsFileName) {
    using Unit = std::filesystem::path::value_type;
    // This is not a template, so both branches must compile on every platform. That is why the
    // characters below are cast to Unit, whether it is one byte or two.
    if constexpr (sizeof(Unit) == 2) {
        const std::filesystem::path path(
            std::basic_string<Unit>{Unit('C'), Unit(':'), Unit('\\'), Unit(0xD800)});
        // The path's single backslash is doubled, then the surrogate's own escape follows, which
        // makes three backslashes in a row.
        EXPECT_EQ(orvanta::server::quoted_path(path), R"("C:\\\u{d800}")");
    } else {
        GTEST_SKIP() << "paths are bytes here; the UTF-8 cases cover them";
    }
}

TEST(QuotedPath, IsTheQuotedFormOfThePathsText) {
    const std::filesystem::path path =
        orvanta::platform::path_from_utf8("app") / orvanta::platform::path_from_utf8("l'été") / "bin";
    // The separator is expected in its quoted form: a backslash appears doubled, a slash
    // unchanged. With slashes the whole result is "app/l'été/bin" inside quotes.
    const std::string separator = std::filesystem::path::preferred_separator == '\\' ? R"(\\)" : "/";
    EXPECT_EQ(orvanta::server::quoted_path(path), "\"app" + separator + "l'été" + separator + "bin\"");
}

}  // namespace
