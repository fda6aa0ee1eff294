// SPDX-License-Identifier: MIT
// WebView2's relay messages and answers, read and written without an engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "shell/core/webview2_relay.hpp"

namespace orvanta::shell::core {
namespace {

// Raw relay texts are parsed by read_webview2_relay_message and compared with the expected number
// and kind of message, one test instance per row; a separate test checks the opposite direction,
// from a CommandResult to the answer's text. In rows where read is false the test ends after the
// has_value check, so their remaining fields are fillers.
struct ReadCase {
    const char* name;
    const char* text;
    bool read;
    std::uint64_t number;
    const char* document;  // a piece's
    const char* body;      // the request, or the piece's text
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure, not
// the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class WebView2RelayRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(WebView2RelayRead, GivesTheCoreWhatTheRelaySent) {
    const ReadCase& c = GetParam();
    const auto read = read_webview2_relay_message(std::make_shared<const std::string>(c.text));
    ASSERT_EQ(read.has_value(), c.read);
    if (!read) return;
    EXPECT_EQ(read->number, c.number);
    if (const auto* request = std::get_if<RelayRequest>(&read->message)) {
        EXPECT_EQ(std::string(c.document), "");
        EXPECT_STREQ(request->message.get(), c.body);
    } else {
        // std::get throws when the variant holds neither kind, which fails the row.
        const auto& piece = std::get<RelayPiece>(read->message);
        EXPECT_EQ(piece.document, c.document);
        EXPECT_STREQ(piece.take().get(), c.body);
    }
}

// The first colon ends the number and, in a piece, the second ends the document; later colons
// belong to the body. Fifteen digits are accepted (999999999999999) and sixteen refused.
INSTANTIATE_TEST_SUITE_P(
    Messages, WebView2RelayRead,
    ::testing::Values(
        ReadCase{"Request", "r7:abc{\"id\":1,\"kind\":\"x\"}", true, 7, "", "abc{\"id\":1,\"kind\":\"x\"}"},
        ReadCase{"RequestWithColons", "r1:v{\"a\":\"b:c\"}", true, 1, "", "v{\"a\":\"b:c\"}"},
        ReadCase{"Piece", "p12:0123abcd:{\"id\":3,\"kind\"", true, 12, "0123abcd", "{\"id\":3,\"kind\""},
        ReadCase{"PieceWithEmptyDocument", "p2::text", true, 2, "", "text"},
        ReadCase{"LargestNumber", "r999999999999999:x", true, 999999999999999u, "", "x"},
        ReadCase{"NumberTooLong", "r1000000000000000:x", false, 0, "", ""},
        ReadCase{"NoNumber", "r:x", false, 0, "", ""},
        ReadCase{"NotADigit", "r1a:x", false, 0, "", ""},
        ReadCase{"NoColon", "r12", false, 0, "", ""},
        ReadCase{"PieceWithoutDocumentEnd", "p3:abc", false, 0, "", ""},
        ReadCase{"PagesOwnMessage", "hello", false, 0, "", ""},
        ReadCase{"Empty", "", false, 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebView2RelayAnswer, NamesTheMessageAndCarriesTheValueOrTheError) {
    EXPECT_EQ(webview2_relay_answer(3, CommandResult(nlohmann::json{{"a", "\xC3\xA9"}})), "3:1{\"a\":\"\\u00e9\"}");
    EXPECT_EQ(webview2_relay_answer(4, CommandResult(nlohmann::json(nullptr))), "4:1null");
    EXPECT_EQ(webview2_relay_answer(5, CommandResult(Error{"refused: 1:2"})), "5:0refused: 1:2");
}

}  // namespace
}  // namespace orvanta::shell::core
