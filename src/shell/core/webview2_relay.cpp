// SPDX-License-Identifier: MIT
#include "shell/core/webview2_relay.hpp"

#include <string_view>
#include <utility>

#include "shell/bridge/bridge.hpp"

namespace orvanta::shell::core {

namespace {

// The relay numbers its messages from 1; more digits than a safe integer has are no number of its.
constexpr std::size_t kMostDigits = 15;

// The text from `offset` on, NUL-terminated as the core's pieces are, held by `text` itself.
bridge::RequestPiece text_from(const std::shared_ptr<const std::string>& text, std::size_t offset) {
    return bridge::RequestPiece(text, text->c_str() + offset);
}

}  // namespace

std::optional<WebView2RelayMessage> read_webview2_relay_message(std::shared_ptr<const std::string> text) {
    if (!text) return std::nullopt;
    const std::string_view message(*text);
    if (message.size() < 3 || (message[0] != 'r' && message[0] != 'p')) return std::nullopt;
    const std::size_t colon = message.find(':', 1);
    if (colon == std::string_view::npos || colon == 1 || colon - 1 > kMostDigits) return std::nullopt;
    std::uint64_t number = 0;
    for (const char digit : message.substr(1, colon - 1)) {
        if (digit < '0' || digit > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    const std::size_t body = colon + 1;
    if (message[0] == 'r') return WebView2RelayMessage{number, RelayRequest{text_from(text, body)}};
    const std::size_t document_end = message.find(':', body);
    if (document_end == std::string_view::npos) return std::nullopt;
    RelayPiece piece{std::string(message.substr(body, document_end - body)),
                     [text, at = document_end + 1] { return text_from(text, at); }};
    return WebView2RelayMessage{number, std::move(piece)};
}

std::string webview2_relay_answer(std::uint64_t number, const CommandResult& result) {
    std::string answer = std::to_string(number) + (result ? ":1" : ":0");
    answer += result ? bridge::to_json_text(result.value()) : result.error();
    return answer;
}

}  // namespace orvanta::shell::core
