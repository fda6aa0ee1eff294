// SPDX-License-Identifier: MIT
// The settings file format: what loads, what falls back to the default, what is written.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/config.hpp"

namespace orvanta::settings {
namespace {

// Pins down the settings file format from both sides. A table of texts goes through decode_config,
// each paired with the language it must yield or with nullopt when the whole text must be refused.
// The encoder is then held to exact bytes, and its output is fed back to decode_config, so that
// whatever is written can be loaded again. The tests share no state and can run in any order.
struct DecodeCase {
    const char* name;
    std::string text;
    std::optional<std::string> language;  // nullopt: not a valid settings file
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase; failures then show the case's name instead of a dump of its bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodeConfig : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeConfig, AcceptsOnlyTheFileFormat) {
    const DecodeCase& c = GetParam();
    const std::optional<AppConfig> decoded = decode_config(c.text);
    // Tests presence, not emptiness: EmptyLanguage expects "" and still takes the accepting
    // branch.
    if (c.language) {
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->language, *c.language);
    } else {
        // The message is evaluated only when the expectation fails, so `decoded` holds a value
        // whenever it is dereferenced here.
        EXPECT_FALSE(decoded.has_value()) << "decoded as " << decoded->language;
    }
}

// Exactly one top-level "language" holding a string is required; other keys may repeat or nest a
// "language" of their own, yet bad UTF-8 in them still refuses the file. NulAfterBrace passes its
// length, 18 characters plus the NUL, because a plain literal would stop at the NUL and become a
// valid file.
const DecodeCase kDecodeCases[] = {
    // Accepted
    {"Written", "{\n  \"language\": \"en\"\n}", "en"},
    {"Compact", R"({"language":"fr"})", "fr"},
    {"OtherCode", R"({"language": "de"})", "de"},
    {"EmptyLanguage", R"({"language": ""})", ""},
    {"EscapedText", R"({"language": "\u00e9\"\\"})", "\xC3\xA9\"\\"},
    {"WhiteSpaceAround", " \t\r\n{\"language\": \"en\"}\n\n ", "en"},
    {"ExtraKeysOfAnyValue",
     R"({"theme": {"a": [1, 2.5, {"b": null}], "language": 7}, "language": "en", "n": 5, "t": true, "l": []})",
     "en"},
    {"UnknownKeyTwice", R"({"x": 1, "x": "y", "language": "en"})", "en"},
    {"NonAsciiText", "{\"language\": \"\xE4\xB8\xAD\xE6\x96\x87\"}", "\xE4\xB8\xAD\xE6\x96\x87"},
    // Default
    {"Empty", "", std::nullopt},
    {"OnlyWhiteSpace", "  \n", std::nullopt},
    {"EmptyObject", "{}", std::nullopt},
    {"OnlyOtherKeys", R"({"lang": "en"})", std::nullopt},
    {"LanguageOnlyNested", R"({"other": {"language": "en"}})", std::nullopt},
    {"LanguageNumber", R"({"language": 5})", std::nullopt},
    {"LanguageNull", R"({"language": null})", std::nullopt},
    {"LanguageBoolean", R"({"language": true})", std::nullopt},
    {"LanguageArray", R"({"language": ["en"]})", std::nullopt},
    {"LanguageObject", R"({"language": {"code": "en"}})", std::nullopt},
    {"LanguageTwice", R"({"language": "en", "language": "en"})", std::nullopt},
    {"LanguageTwiceSecondNumber", R"({"language": "en", "language": 1})", std::nullopt},
    {"TextAfterBrace", R"({"language": "en"} x)", std::nullopt},
    {"SecondObject", R"({"language": "en"}{})", std::nullopt},
    {"ByteOrderMark", "\xEF\xBB\xBF{\"language\": \"en\"}", std::nullopt},
    {"TopLevelString", R"("en")", std::nullopt},
    {"TopLevelArray", R"([{"language": "en"}])", std::nullopt},
    {"TopLevelNumber", "5", std::nullopt},
    {"TopLevelNull", "null", std::nullopt},
    {"Truncated", R"({"language": "en")", std::nullopt},
    {"TrailingComma", R"({"language": "en",})", std::nullopt},
    {"Comment", "// settings\n{\"language\": \"en\"}", std::nullopt},
    {"SingleQuotes", "{'language': 'en'}", std::nullopt},
    {"InvalidUtf8InValue", "{\"language\": \"\xFF\"}", std::nullopt},
    {"InvalidUtf8InOtherValue", "{\"x\": \"\xC0\xAF\", \"language\": \"en\"}", std::nullopt},
    {"SurrogateInValue", "{\"language\": \"\xED\xA0\x80\"}", std::nullopt},
    {"LoneEscapedSurrogate", R"({"language": "\ud800"})", std::nullopt},
    {"NulAfterBrace", std::string("{\"language\": \"en\"}\0", 19), std::nullopt},
};

// The names become part of the test names, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeConfig, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeConfig, TwoSpaceIndentedWithoutFinalNewline) {
    EXPECT_EQ(encode_config(AppConfig{"en"}), "{\n  \"language\": \"en\"\n}");
    // An empty language is written out, not dropped: without the key the text would be refused on
    // loading.
    EXPECT_EQ(encode_config(AppConfig{""}), "{\n  \"language\": \"\"\n}");
}

TEST(EncodeConfig, EscapesAndRoundTrips) {
    // Quotes, backslashes, newlines and control characters cannot stand raw in a JSON string, so
    // these values come back only if the encoder escapes them.
    for (const std::string language : {"de", "a\"b\\c", "line\nbreak", "\xC3\xA9t\xC3\xA9", "\x01"}) {
        const std::string text = encode_config(AppConfig{language});
        const std::optional<AppConfig> back = decode_config(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(back->language, language);
    }
}

}  // namespace
}  // namespace orvanta::settings
