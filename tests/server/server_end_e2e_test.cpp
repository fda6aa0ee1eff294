// SPDX-License-Identifier: MIT
// The real program when its analysis server ends on its own after the hand-over: the line on the
// standard error, the question over the main window as a user sees it, and each way to answer it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

#include "shell_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvanta::testing;

constexpr const char* kStopRequested = "[App] Fermeture demandée - arrêt du backend...";
constexpr const char* kStopped = "[App] Backend arrêté";
constexpr const char* kKilledLine = "[App] Le serveur s'est arrêté de façon inattendue (signal 9)";
constexpr const char* kFrenchText =
    "Le serveur d'analyse s'est arrêté de façon inattendue (signal 9). Les modifications non enregistrées "
    "dans l'interface peuvent être perdues.";
constexpr const char* kEnglishText =
    "The analysis server stopped unexpectedly (signal 9). Unsaved changes in the interface may be lost.";

// Every value the fake servers reported for `key`, one per server started, in order.
std::vector<std::string> report_values(const fs::path& report, const std::string& key) {
    std::vector<std::string> values;
    for (const std::string& line : report_lines(report)) {
        if (line.starts_with(key + "=")) values.push_back(line.substr(key.size() + 1));
    }
    return values;
}

void run_x11_helper(const std::string& arguments) {
    ASSERT_EQ(std::system(("/usr/bin/python3 " + std::string(X11_HELPER) + " " + arguments).c_str()), 0);
}

void keys(const std::string& sequence) {
    ASSERT_EQ(std::system(("xdotool key --clearmodifiers " + sequence).c_str()), 0);
}

struct Dialog {
    unsigned long id = 0;
    std::string title;
};

// The program's dialog window on screen, as the window manager sees it: its type and its title.
std::optional<Dialog> shown_dialog(pid_t pid) {
    std::istringstream lines(x11_helper("list " + std::to_string(pid)));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Dialog dialog;
        int viewable = 0;
        std::string size;
        fields >> dialog.id >> viewable >> size;
        std::getline(fields >> std::ws, dialog.title);
        if (viewable == 0) continue;
        if (x11_helper("state " + std::to_string(dialog.id)).find("_NET_WM_WINDOW_TYPE_DIALOG") !=
            std::string::npos) {
            return dialog;
        }
    }
    return std::nullopt;
}

// The dialog's text as a user would copy it: move the keyboard focus through the dialog (Tab)
// until the text is selected, and copy it. Leaves the focus on the text.
std::string copied_dialog_text(const Dialog& dialog, const std::string& expected) {
    static const bool gtk_ready = gtk_init_check(nullptr, nullptr);
    if (!gtk_ready) return {};
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    std::string copied;
    for (int step = 0; step < 6 && copied != expected; ++step) {
        gtk_clipboard_set_text(clipboard, "", 0);
        const std::string command = "xdotool windowactivate --sync " + std::to_string(dialog.id) +
                                    " >/dev/null 2>&1; xdotool key --clearmodifiers Tab ctrl+c";
        if (std::system(command.c_str()) != 0) return {};
        gchar* text = gtk_clipboard_wait_for_text(clipboard);
        copied = text != nullptr ? text : "";
        g_free(text);
    }
    return copied;
}

// A run whose server has been killed after the hand-over, with the question on screen.
struct KilledAfterHandOver {
    ShellRun run{true};
    pid_t first_server = 0;
    std::optional<Dialog> dialog;

    // Whatever a failed test left running, by process id.
    ~KilledAfterHandOver() {
        for (const std::string& pid : report_values(run.report(), "pid")) ::kill(std::stoi(pid), SIGKILL);
    }

    void kill_server_and_wait_for_the_question() {
        ASSERT_TRUE(wait_until([&] { return run.only_main_visible().has_value(); }, kPatience))
            << run.all_output();
        ASSERT_TRUE(wait_until([&] { return count_of(report_lines(run.report()), "get /") > 0; }, kPatience));
        first_server = run.server_pid();
        ASSERT_GT(first_server, 0);
        ASSERT_EQ(::kill(first_server, SIGKILL), 0);
        ASSERT_TRUE(wait_until([&] { return (dialog = shown_dialog(run.pid())).has_value(); }, kPatience))
            << run.all_output();
        EXPECT_EQ(count_of(run.err(), kKilledLine), 1u) << run.all_output();
    }
};

TEST(ServerEnd, TheKilledServerIsReportedAndReturnStartsANewOneWithANewToken) {
    KilledAfterHandOver k;
    ASSERT_NO_FATAL_FAILURE(k.kill_server_and_wait_for_the_question());
    EXPECT_EQ(k.dialog->title, "Orvanta");
    EXPECT_EQ(copied_dialog_text(*k.dialog, kFrenchText), kFrenchText);

    keys("Return");  // the default answer, whatever has the focus in the text
    ShellRun& run = k.run;
    EXPECT_TRUE(wait_until([&] { return run.only_splash_visible(); }, kPatience)) << "no splash window";
    ASSERT_TRUE(wait_until([&] { return report_values(run.report(), "pid").size() == 2; }, kPatience))
        << run.all_output();
    const auto tokens = report_values(run.report(), "token");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[1].size(), 43u);
    EXPECT_NE(tokens[1], tokens[0]) << "the new server got the old token";
    std::optional<X11Window> main;
    ASSERT_TRUE(wait_until([&] { return (main = run.only_main_visible()).has_value(); }, kPatience))
        << "the interface is not back on its own: " << run.all_output();
    EXPECT_TRUE(wait_until([&] { return count_of(report_lines(run.report()), "get /") == 2; }, kPatience))
        << "the main window did not load the new server's page";
    EXPECT_EQ(count_of(run.out(), "[Security] Token de securite genere"), 2u);
    // The new server, like the first, leaves [::1] free, and the shell holds it again: at once, or
    // once the connections an earlier server closed there have let it go (up to a minute).
    EXPECT_TRUE(wait_until([] { return !PortHolder(200, "::1").bound(); }, std::chrono::seconds(90)))
        << "another program could take [::1]:8001 beside the new server";

    run_x11_helper("close " + std::to_string(main->id));
    EXPECT_EQ(run.wait_end(), 0) << run.all_output();
    EXPECT_EQ(count_of(report_lines(run.report()), "shutdown body=0"), 1u);
    EXPECT_EQ(::kill(std::stoi(report_values(run.report(), "pid")[1]), 0), -1) << "the new server still runs";
    const Lines out = run.out();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], kStopRequested);
    EXPECT_EQ(out.back(), kStopped);
    for (const std::string& token : tokens) EXPECT_EQ(run.all_output().find(token), std::string::npos);
}

TEST(ServerEnd, CloseOrvantaInTheQuestionClosesTheApplicationWithStatusZero) {
    KilledAfterHandOver k;
    ASSERT_NO_FATAL_FAILURE(k.kill_server_and_wait_for_the_question());
    ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(k.dialog->id)).c_str()), 0);
    // Escape is no answer: the question stays. Then from the default answer to "Fermer Orvanta".
    keys("Escape Tab Return");
    EXPECT_EQ(k.run.wait_end(), 0) << k.run.all_output();
    // The stop sequence of a close with no server left to stop.
    EXPECT_EQ(k.run.out().back(), kStopRequested) << k.run.all_output();
    EXPECT_EQ(count_of(k.run.out(), kStopped), 0u);
    EXPECT_EQ(report_values(k.run.report(), "pid").size(), 1u) << "a new server was started";
}

TEST(ServerEnd, TheQuestionIsInEnglishWhenTheSettingsSaySoAndClosingTheMainWindowEndsTheApplication) {
    KilledAfterHandOver k;
    // Written after the start: the language is read when the question is asked.
    fs::create_directories(k.run.app_dir() / "Orvanta");
    std::ofstream(k.run.app_dir() / "Orvanta" / "config.json") << "{\n  \"language\": \"en\"\n}";
    ASSERT_NO_FATAL_FAILURE(k.kill_server_and_wait_for_the_question());
    EXPECT_EQ(k.dialog->title, "Orvanta");
    EXPECT_EQ(copied_dialog_text(*k.dialog, kEnglishText), kEnglishText);

    std::optional<X11Window> main;
    for (const auto& window : viewable_windows(k.run.pid())) {
        if (window.id != k.dialog->id) main = window;
    }
    ASSERT_TRUE(main.has_value());
    run_x11_helper("close " + std::to_string(main->id));
    EXPECT_EQ(k.run.wait_end(), 0) << k.run.all_output();
    EXPECT_EQ(k.run.out().back(), kStopRequested) << k.run.all_output();
    EXPECT_EQ(report_values(k.run.report(), "pid").size(), 1u);
}

// The colour a user sees at (x, y) of the window, as "#RRGGBB".
std::string colour_at(unsigned long window, int x, int y) {
    const std::string command = "import -window " + std::to_string(window) + " -crop 1x1+" +
                                std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        ::pclose(pipe);
    }
    // "# ImageMagick pixel enumeration: …", then "0,0: (r,g,b)  #RRGGBB  srgb(…)".
    const auto line = output.find('\n');
    const auto hash = line == std::string::npos ? line : output.find('#', line);
    return hash == std::string::npos ? std::string() : output.substr(hash, 7);
}

// Another program starts listening on the port while the interface shows: on 127.0.0.2, which
// no hold of ours covers. Its requests are counted, never answered.
TEST(ServerEnd, AnotherProgramListeningOnThePortTakesTheInterfaceAway) {
    ShellRun run(true);
    std::optional<X11Window> main;
    ASSERT_TRUE(wait_until([&] { return (main = run.only_main_visible()).has_value(); }, kPatience))
        << run.all_output();
    ASSERT_TRUE(wait_until([&] { return count_of(report_lines(run.report()), "get /") > 0; }, kPatience));
    const pid_t server = run.server_pid();
    PortHolder other(200, "127.0.0.2");
    ASSERT_TRUE(other.bound()) << "127.0.0.2:8001 is taken";

    std::optional<Dialog> dialog;
    ASSERT_TRUE(wait_until([&] { return (dialog = shown_dialog(run.pid())).has_value(); }, kPatience))
        << run.all_output();
    const std::string line = "[App] Un autre programme écoute sur le port 8001 (pid " +
                             std::to_string(::getpid()) + ", server_e2e_test) : interface retirée";
    EXPECT_EQ(count_of(run.err(), line), 1u) << run.all_output();
    const std::string text =
        "Un autre programme a pris le port d'Orvanta (8001). Les modifications non enregistrées dans "
        "l'interface "
        "peuvent être perdues.";
    EXPECT_EQ(copied_dialog_text(*dialog, text), text);
    EXPECT_TRUE(wait_until([&] { return ::kill(server, 0) != 0; }, 10s)) << "our server still runs";
    // The notice's blue in place of the server's white page, beside the question.
    const int bottom = std::stoi(main->size.substr(main->size.find('x') + 1)) - 10;
    EXPECT_TRUE(wait_until([&] { return colour_at(main->id, 10, bottom) == "#1E3C72"; }, 10s))
        << colour_at(main->id, 10, bottom);
    EXPECT_EQ(count_of(report_lines(run.report()), "get /"), 1u) << "the page was asked for again";

    run_x11_helper("close " + std::to_string(main->id));
    EXPECT_EQ(run.wait_end(), 0) << run.all_output();
    EXPECT_EQ(count_of(other.requests(), "GET /"), 0u) << "the interface went to the other program";
}

}  // namespace
