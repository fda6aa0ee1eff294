// SPDX-License-Identifier: MIT
#include "server/quoted_form.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using orvanta::server::quoted_form;

struct QuotedCase {
    const char* name;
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
