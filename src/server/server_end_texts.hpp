// SPDX-License-Identifier: MIT
// What the user is told when the analysis server ends on its own after the hand-over, or when
// another program starts listening on its port: the log line, the notice in place of the
// interface, and the question over the main window, in the interface language.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.hpp"
#include "server/port_holders.hpp"
#include "shell/shell.hpp"

namespace orvanta::server {

// The buttons of the question, by index.
inline constexpr std::size_t kRestartServerButton = 0;
inline constexpr std::size_t kCloseApplicationButton = 1;

// "[App] Le serveur s'est arrêté de façon inattendue (signal N)" or "(code de sortie N)".
std::string unexpected_end_log_line(const platform::ProcessEnd& end);

// Titled "Orvanta", in English when `language` is "en" and in French otherwise; restarting the
// server is the default answer.
shell::Question unexpected_end_question(const platform::ProcessEnd& end, const std::string& language);

// "[App] Un autre programme écoute sur le port 8001 (pid N, name) : interface retirée"; "pid
// inconnu" where its owner cannot be seen.
std::string port_taken_over_log_line(const ForeignListener& other);

// The sentence shown in place of the interface.
std::string port_taken_over_notice(const std::string& language);

// The same choices as after an unexpected end.
shell::Question port_taken_over_question(const std::string& language);

}  // namespace orvanta::server
