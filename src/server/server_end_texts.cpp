// SPDX-License-Identifier: MIT
#include "server/server_end_texts.hpp"

namespace orvanta::server {

namespace {

struct EndTexts {
    const char* signal;
    const char* exit_code;
    const char* stopped;  // before the "(…)"
    const char* after;    // after it
    const char* restart;
    const char* close;
};

constexpr EndTexts kFrench{"signal ",
                           "code de sortie ",
                           "Le serveur d'analyse s'est arrêté de façon inattendue (",
                           "). Les modifications non enregistrées dans l'interface peuvent être perdues.",
                           "Redémarrer le serveur",
                           "Fermer Orvanta"};

constexpr EndTexts kEnglish{"signal ",
                            "exit code ",
                            "The analysis server stopped unexpectedly (",
                            "). Unsaved changes in the interface may be lost.",
                            "Restart the server",
                            "Close Orvanta"};

std::string how_it_ended(const platform::ProcessEnd& end, const EndTexts& texts) {
    return (end.by_signal ? texts.signal : texts.exit_code) + std::to_string(end.code);
}

}  // namespace

std::string unexpected_end_log_line(const platform::ProcessEnd& end) {
    return "[App] Le serveur s'est arrêté de façon inattendue (" + how_it_ended(end, kFrench) + ")";
}

shell::Question unexpected_end_question(const platform::ProcessEnd& end, const std::string& language) {
    const EndTexts& texts = language == "en" ? kEnglish : kFrench;
    shell::Question question;
    question.title = "Orvanta";
    question.text = texts.stopped + how_it_ended(end, texts) + texts.after;
    question.buttons.resize(2);
    question.buttons[kRestartServerButton] = texts.restart;
    question.buttons[kCloseApplicationButton] = texts.close;
    question.default_button = kRestartServerButton;
    return question;
}

}  // namespace orvanta::server
