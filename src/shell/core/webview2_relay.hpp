// SPDX-License-Identifier: MIT
// What WebView2's relay (bridge::webview2_relay_script) and the shell say to each other over
// window.chrome.webview, which carries strings and has no answers of its own: every message the
// relay posts bears a number, and the shell's answer names it.
//   request   "r<n>:<document value><request JSON>"
//   piece     "p<n>:<document value>:<piece>"
//   answer    "<n>:1<JSON text of the value>" or "<n>:0<error text>"
// Pure text work, for the WebView2 web view and the tests of any platform.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/core/relay_message.hpp"

namespace orvanta::shell::core {

struct WebView2RelayMessage {
    std::uint64_t number = 0;
    RelayMessage message;
};

// Reads one message as the engine gave it (its text is held, not copied, by what it hands on);
// nothing for a string the relay does not send (a page may post its own).
std::optional<WebView2RelayMessage> read_webview2_relay_message(std::shared_ptr<const std::string> text);

// The answer to message `number`.
std::string webview2_relay_answer(std::uint64_t number, const CommandResult& result);

}  // namespace orvanta::shell::core
