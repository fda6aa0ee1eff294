// SPDX-License-Identifier: MIT
// What the user is told when the analysis server ends on its own, per language and kind of end.
#include "server/server_end_texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvanta::platform::ProcessEnd;

// One row of the table: how the server ended, the interface language, and what must come out.
// `log_line` is in French in every row, the English ones included, because unexpected_end_log_line
// is given the end alone and no language.
struct EndCase {
    // Read as {by_signal, code}: {true, 9} stands for an end by signal 9, {false, 3} for an exit
    // with code 3.
    ProcessEnd end;
    const char* language;
    const char* log_line;
    const char* text;
    // Compared as a whole with the question's buttons, so their number and order count as well as
    // their labels.
    std::vector<std::string> buttons;
};

// The order is part of the contract: the position of each label is checked below against
// kRestartServerButton and kCloseApplicationButton, which the code uses as indexes. Swapping two
// labels would tie an answer to the wrong action.
const std::vector<std::string> kFrenchButtons{"Redémarrer le serveur", "Fermer Orvanta"};
const std::vector<std::string> kEnglishButtons{"Restart the server", "Close Orvanta"};

TEST(UnexpectedEnd, SaysHowTheServerEndedInTheInterfaceLanguage) {
    // The rows cross both kinds of end with both languages. Exit code 0 is among them because a
    // server that ends cleanly without being asked is still an unexpected end, with the same
    // wording as a failure.
    const std::vector<EndCase> cases{
        {{true, 9},
         "fr",
         "[App] Le serveur s'est arrêté de façon inattendue (signal 9)",
         "Le serveur d'analyse s'est arrêté de façon inattendue (signal 9). Les modifications non "
         "enregistrées dans l'interface peuvent être perdues.",
         kFrenchButtons},
        {{false, 3},
         "fr",
         "[App] Le serveur s'est arrêté de façon inattendue (code de sortie 3)",
         "Le serveur d'analyse s'est arrêté de façon inattendue (code de sortie 3). Les modifications non "
         "enregistrées dans l'interface peuvent être perdues.",
         kFrenchButtons},
        {{true, 11},
         "en",
         "[App] Le serveur s'est arrêté de façon inattendue (signal 11)",
         "The analysis server stopped unexpectedly (signal 11). Unsaved changes in the interface may be "
         "lost.",
         kEnglishButtons},
        {{false, 0},
         "en",
         "[App] Le serveur s'est arrêté de façon inattendue (code de sortie 0)",
         "The analysis server stopped unexpectedly (exit code 0). Unsaved changes in the interface may be "
         "lost.",
         kEnglishButtons},
        // Any other language is the default, French.
        {{false, 1},
         "de",
         "[App] Le serveur s'est arrêté de façon inattendue (code de sortie 1)",
         "Le serveur d'analyse s'est arrêté de façon inattendue (code de sortie 1). Les modifications non "
         "enregistrées dans l'interface peuvent être perdues.",
         kFrenchButtons},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(orvanta::server::unexpected_end_log_line(c.end), c.log_line);
        const orvanta::shell::Question question = orvanta::server::unexpected_end_question(c.end, c.language);
        EXPECT_EQ(question.title, "Orvanta");
        EXPECT_EQ(question.text, c.text);
        EXPECT_EQ(question.buttons, c.buttons);
        EXPECT_EQ(question.default_button, orvanta::server::kRestartServerButton);
        // Ties each index constant to its label: the list alone could match while a constant
        // pointed at the other button.
        EXPECT_EQ(question.buttons.at(orvanta::server::kRestartServerButton), c.buttons[0]);
        EXPECT_EQ(question.buttons.at(orvanta::server::kCloseApplicationButton), c.buttons[1]);
    }
}

TEST(PortTakenOver, NamesTheOtherProgramAndOffersTheSameChoices) {
    using orvanta::server::ForeignListener;
    using orvanta::server::port_taken_over_log_line;
    // With a pid and a name, both go between the brackets, separated by a comma: {1234, "nc"}
    // gives "(pid 1234, nc)".
    EXPECT_EQ(port_taken_over_log_line(ForeignListener{1234, "nc"}),
              "[App] Un autre programme écoute sur le port 8001 (pid 1234, nc) : interface retirée");
    // Without a pid the line says "pid inconnu", and the empty name takes its comma away with it.
    // The next case has control bytes in the name: the newline becomes the four characters \x0a
    // and the escape byte \x1b, while the printable "[2J" after it stays as it is.
    EXPECT_EQ(port_taken_over_log_line(ForeignListener{std::nullopt, ""}),
              "[App] Un autre programme écoute sur le port 8001 (pid inconnu) : interface retirée");
    // The name is the other program's own choice: it cannot break the line.
    EXPECT_EQ(
        port_taken_over_log_line(ForeignListener{7, "a\nb\x1b[2J"}),
        "[App] Un autre programme écoute sur le port 8001 (pid 7, a\\x0ab\\x1b[2J) : interface retirée");

    const auto french = orvanta::server::port_taken_over_question("fr");
    EXPECT_EQ(french.title, "Orvanta");
    EXPECT_EQ(french.text,
              "Un autre programme a pris le port d'Orvanta (8001). Les modifications non enregistrées dans "
              "l'interface peuvent être perdues.");
    // Spelled out here, yet the same labels as after an unexpected end, so the same two index
    // constants fit both questions.
    EXPECT_EQ(french.buttons, (std::vector<std::string>{"Redémarrer le serveur", "Fermer Orvanta"}));
    const auto english = orvanta::server::port_taken_over_question("en");
    EXPECT_EQ(english.text,
              "Another program took Orvanta's port (8001). Unsaved changes in the interface may be lost.");
    EXPECT_EQ(english.buttons, (std::vector<std::string>{"Restart the server", "Close Orvanta"}));
    EXPECT_EQ(english.default_button, orvanta::server::kRestartServerButton);
    // The notice is a plain string with no buttons. Unlike the question, it says that the
    // interface was taken away, and why.
    EXPECT_EQ(
        orvanta::server::port_taken_over_notice("en"),
        "Another program took Orvanta's port (8001): the interface was taken away to protect your data.");
    EXPECT_EQ(
        orvanta::server::port_taken_over_notice("fr"),
        "Un autre programme a pris le port d'Orvanta (8001) : l'interface a été retirée pour protéger vos "
        "données.");
}

}  // namespace
