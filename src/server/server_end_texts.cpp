// SPDX-License-Identifier: MIT
#include "server/server_end_texts.hpp"

#include <utility>

#include "common/log_text.hpp"

namespace orvanta::server {

namespace {

// Builds the log lines, notice and questions for a server that ended on its own or whose port
// another program took. Two constant tables hold the wording, and the notice and both questions
// pick one by language code. Log lines stay French whatever that language is. Both questions pass
// through one helper, so they offer the same buttons and default.
struct EndTexts {
    const char* signal;
    const char* exit_code;
    const char* stopped;  // before the "(…)"
    const char* after;    // after it
    const char* restart;
    const char* close;
    const char* taken_over;  // another program listens on the port
    const char* taken_over_notice;
};

// Values are matched to fields by position, and all are plain C strings, so two swapped entries
// would still compile and show the wrong text.
constexpr EndTexts kFrench{"signal ",
                           "code de sortie ",
                           "Le serveur d'analyse s'est arrêté de façon inattendue (",
                           "). Les modifications non enregistrées dans l'interface peuvent être perdues.",
                           "Redémarrer le serveur",
                           "Fermer Orvanta",
                           "Un autre programme a pris le port d'Orvanta (8001). Les modifications non "
                           "enregistrées dans l'interface peuvent être perdues.",
                           "Un autre programme a pris le port d'Orvanta (8001) : l'interface a été retirée "
                           "pour protéger vos données."};

constexpr EndTexts kEnglish{
    "signal ",
    "exit code ",
    "The analysis server stopped unexpectedly (",
    "). Unsaved changes in the interface may be lost.",
    "Restart the server",
    "Close Orvanta",
    "Another program took Orvanta's port (8001). Unsaved changes in the interface may "
    "be lost.",
    "Another program took Orvanta's port (8001): the interface was taken away to "
    "protect your data."};

// Only the exact code "en" selects English; "EN", "en-US" or an empty string gives French.
const EndTexts& texts_in(const std::string& language) { return language == "en" ? kEnglish : kFrench; }

// The same number reads differently by cause: code 9 gives "signal 9" when by_signal is set,
// otherwise "exit code 9" in English.
std::string how_it_ended(const platform::ProcessEnd& end, const EndTexts& texts) {
    return (end.by_signal ? texts.signal : texts.exit_code) + std::to_string(end.code);
}

// Restart the server (the default) or close Orvanta.
shell::Question restart_or_close(std::string text, const EndTexts& texts) {
    shell::Question question;
    question.title = "Orvanta";
    question.text = std::move(text);
    // Both slots must exist before the indexed assignments below, whose constants are 0 and 1.
    question.buttons.resize(2);
    question.buttons[kRestartServerButton] = texts.restart;
    question.buttons[kCloseApplicationButton] = texts.close;
    question.default_button = kRestartServerButton;
    return question;
}

}  // namespace

std::string unexpected_end_log_line(const platform::ProcessEnd& end) {
    return "[App] Le serveur s'est arrêté de façon inattendue (" + how_it_ended(end, kFrench) + ")";
}

shell::Question unexpected_end_question(const platform::ProcessEnd& end, const std::string& language) {
    const EndTexts& texts = texts_in(language);
    // With exit code 3 in English the text begins "The analysis server stopped unexpectedly (exit
    // code 3). Unsaved changes".
    return restart_or_close(texts.stopped + how_it_ended(end, texts) + texts.after, texts);
}

std::string port_taken_over_log_line(const ForeignListener& other) {
    // Pid 412 named "demo" gives "pid 412, demo"; with neither known, only "pid inconnu" remains.
    std::string who = other.pid ? "pid " + std::to_string(*other.pid) : std::string("pid inconnu");
    // The name is the other program's choice: it cannot break the line or drive a terminal.
    if (!other.name.empty()) who += ", " + log::escape_controls(other.name);
    return "[App] Un autre programme écoute sur le port 8001 (" + who + ") : interface retirée";
}

std::string port_taken_over_notice(const std::string& language) {
    return texts_in(language).taken_over_notice;
}

shell::Question port_taken_over_question(const std::string& language) {
    const EndTexts& texts = texts_in(language);
    return restart_or_close(texts.taken_over, texts);
}

}  // namespace orvanta::server
