// SPDX-License-Identifier: MIT
// Menu command dispatch: the log line and the one request that a picked item sends to the window
// it came from, observed through a recording shell backend; quit in a child process.
#include "menu/dispatch.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/log.hpp"
#include "menu/catalogue.hpp"
#include "menu/menu.hpp"
#include "shell/backend.hpp"
#include "stdout_capture.hpp"

namespace {

using orvanta::menu::ActionKind;
using orvanta::menu::dispatch_table;
using orvanta::menu::handle_menu_event;
using orvanta::menu::resolve_menu_command;
using orvanta::shell::MenuEvent;
using orvanta::shell::WindowHandle;
using orvanta::testing::StdoutCapture;
namespace detail = orvanta::shell::detail;

// Feeds menu events to handle_menu_event() with a window handle tied to a recording backend, then
// compares two results: the text written to the standard output and the list of calls the backend
// received. Parameterised rows cover single identifiers, and further tests cover the choice of
// window, a backend that is gone and the consistency of the dispatch table. Quit runs in a child
// process, where the recorded list is lost, so the backend echoes its calls to the output instead.
// This function gives each request the word used in the expected calls.
const char* request_name(detail::WindowRequest request) {
    switch (request) {
        case detail::WindowRequest::Show:
            return "show";
        case detail::WindowRequest::Hide:
            return "hide";
        case detail::WindowRequest::Focus:
            return "focus";
        case detail::WindowRequest::Close:
            return "close";
        case detail::WindowRequest::Minimize:
            return "minimize";
        case detail::WindowRequest::Maximize:
            return "maximize";
    }
    // Reached only by a value outside the enumerators above. With no default case, a compiler can
    // warn when a new request is added and not named here.
    return "?";
}

// Carries out posted tasks at once and records what the handler asked of each window. With
// `echo`, every call is also written to the standard output (for a child process that exits).
class RecordingBackend : public detail::Backend {
public:
    explicit RecordingBackend(bool echo = false) : echo_(echo) {}

    // The task runs before post() returns, so the list of calls is complete as soon as the handler
    // is done and the tests need no waiting.
    void post(std::function<void()> task) override { task(); }
    orvanta::Result<std::shared_ptr<const detail::WindowRef>> create_window(
        const orvanta::shell::WindowDefinition&) override {
        // Opening a window is no part of a menu command; a handler that tried would get this
        // error.
        return orvanta::Error{"not used by the menu"};
    }
    std::shared_ptr<const detail::WindowRef> find_window(const std::string&) const override {
        // No label ever finds a window here, so a request can arrive only through the handle
        // carried by the event.
        return nullptr;
    }
    void eval(detail::WindowId window, const std::string& script) override {
        // The window's number comes before the script, so one string comparison checks both the
        // target and the text.
        record("eval " + std::to_string(window) + " " + script);
    }
    void show_document(detail::WindowId window, const std::string&) override {
        // The document's text is left out; any such call is already unexpected and makes the
        // comparison fail.
        record("document " + std::to_string(window));
    }
    void emit(const std::string& event, const std::string& payload) override {
        record("emit " + event + " " + payload);
    }
    void request(detail::WindowId window, detail::WindowRequest request) override {
        record(std::string(request_name(request)) + " " + std::to_string(window));
    }
    void ask(detail::WindowId window, const orvanta::shell::Question& question,
             orvanta::shell::QuestionAnswer) override {
        // The answer callback is dropped without being called, so nothing that waits for an answer
        // goes on.
        record("ask " + std::to_string(window) + " " + question.text);
    }

    // Calls in order of arrival, across all windows that share this backend.
    std::vector<std::string> calls;

private:
    void record(std::string call) {
        // The echo has to come first, because the next line moves the text away.
        if (echo_) orvanta::log::out("[backend] " + call);
        calls.push_back(std::move(call));
    }
    bool echo_;
};

// Builds the handle as an event carries it, with a chosen window number so that tests can tell
// windows apart. All handles have the label "main", so only the number shows where a request went.
WindowHandle window_of(const std::shared_ptr<RecordingBackend>& backend, detail::WindowId id) {
    return WindowHandle(std::make_shared<const detail::WindowRef>(detail::WindowRef{"main", id, backend}));
}

// One name per test case: ctest runs the cases as parallel processes sharing the temp folder,
// and a death test's child (a new process on Windows) must find the same name as its parent.
std::filesystem::path capture_file(const std::string& name) {
    // Valid only while a test is running; outside one there is no current test and the pointer is
    // null.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = std::string(test->test_suite_name()) + "-" + test->name() + "-" + name;
    for (char& c : unique) {
        // Parameterised names contain "/", as in "Rows/Dispatch", which would otherwise be read as
        // a folder. The cast is needed because isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return std::filesystem::temp_directory_path() / ("orvanta-menu-" + unique + ".out");
}

// The identifier is a std::string rather than a C string so that a row can hold a NUL character
// inside it.
struct DispatchCase {
    std::string id;
    std::string log_line;  // empty: nothing may be written
    std::string call;      // the one request the window must receive; empty: none
};

// Prints the identifier quoted and escaped, which makes a trailing space, a line end or a NUL
// visible in a failure message.
void PrintTo(const DispatchCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.id); }

// Test names: the case number and the identifier, with anything but letters and digits as "_".
std::string case_name(const ::testing::TestParamInfo<DispatchCase>& info) {
    // The index keeps the names unique: "quit" followed by a line end and "quit" followed by a NUL
    // both turn into "quit_". It also gives the empty identifier a usable name.
    std::string name = std::to_string(info.index) + "_";
    for (char c : info.param.id) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, WritesTheLogLineThenSendsTheRequestToTheEventsWindow) {
    const DispatchCase& c = GetParam();
    auto backend = std::make_shared<RecordingBackend>();
    const auto path = capture_file("dispatch");
    std::string written;
    {
        // The inner block ends the capture before the file is removed and before the checks below
        // can print anything. The text therefore has to be copied out while the capture still
        // exists.
        StdoutCapture capture(path);
        // The 7 given here is the number that appears in each expected call of the rows.
        handle_menu_event(MenuEvent{window_of(backend, 7), c.id});
        written = capture.text();
    }
    std::filesystem::remove(path);
    // The handler must add exactly one line end; an identifier without a match must write nothing
    // at all, not even an empty line.
    EXPECT_EQ(written, c.log_line.empty() ? "" : c.log_line + "\n");
    const std::vector<std::string> expected_calls =
        c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call};
    // Comparing the whole list catches a second request as well as a wrong or missing one.
    EXPECT_EQ(backend->calls, expected_calls);
}

// Scripts and lines are compared byte for byte, including accents and the presence or absence of a
// final semicolon. The last rows show that matching is exact: case, spaces and trailing characters
// all count. The NUL row gives its length of 5 explicitly, since building the string from the
// literal alone would stop at the NUL and yield plain "quit". The real "quit" is not among the
// rows because it would end the test process; the death test at the end covers it.
INSTANTIATE_TEST_SUITE_P(
    Rows, Dispatch,
    ::testing::Values(
        // The object guard, for each object that uses it.
        DispatchCase{"zoom_in", "Menu: Zoom avant",
                     "eval 7 if (window.menuHandlers) window.menuHandlers.zoomIn()"},
        DispatchCase{"license", "Menu: Licence d'utilisation",
                     "eval 7 if (window.menuHandlers) window.menuHandlers.usageLicense()"},
        DispatchCase{"template_geographic", "Menu: Template - Traçabilité géographique",
                     "eval 7 if (window.menuHandlers) window.menuHandlers.templateGeographic()"},
        DispatchCase{"add_standard", "Menu: Ajouter standard",
                     "eval 7 if (window.standardsMenuHandlers) window.standardsMenuHandlers.addStandard()"},
        DispatchCase{
            "standards", "Menu: Standards isotopiques",
            "eval 7 if (window.standardsMenuHandlers) window.standardsMenuHandlers.openStandardsManager()"},
        DispatchCase{"download_csv_template", "Menu: Télécharger modèle CSV",
                     "eval 7 if (window.dataMenuHandlers) window.dataMenuHandlers.downloadCSVTemplate()"},
        // The function guard of the user menu.
        DispatchCase{"logout", "Menu: Déconnexion",
                     "eval 7 if (window.userMenuHandlers?.logout) window.userMenuHandlers.logout();"},
        DispatchCase{"preferences_user", "Menu: Préférences utilisateur",
                     "eval 7 if (window.userMenuHandlers?.showPreferences) "
                     "window.userMenuHandlers.showPreferences();"},
        // The eight scripts given whole.
        DispatchCase{"new_project", "Menu: Nouveau projet",
                     "eval 7 if (window.projectMenu) window.projectMenu.showNewProjectModal(); else if "
                     "(window.menuHandlers) window.menuHandlers.newProject();"},
        DispatchCase{"close_project", "Menu: Fermer projet",
                     "eval 7 if (window.projectMenu && window.projectMenu.hasProject) "
                     "window.projectMenu.closeProject().then(() => window.projectMenu.init()); else if "
                     "(window.menuHandlers) window.menuHandlers.closeProject();"},
        DispatchCase{
            "export_project", "Menu: Exporter projet (.orv)",
            "eval 7 if (window.projectMenu && window.projectMenu.hasProject) "
            "window.projectMenu.exportProject(); else showNotification('Aucun projet actif', 'warning');"},
        DispatchCase{"merivel", "Menu: Orvanta Merivel",
                     "eval 7 window.location.href = '/advanced_analysis'"},
        DispatchCase{"exit_merivel", "Menu: Quitter Merivel", "eval 7 window.location.href = '/'"},
        DispatchCase{
            "preferences", "Menu: Préférences",
            "eval 7 if (typeof window.showPreferencesModal === 'function') { "
            "window.showPreferencesModal(); } else { console.error('showPreferencesModal not found'); }"},
        DispatchCase{"nav_back", "Menu: Navigation arrière", "eval 7 window.history.back()"},
        DispatchCase{"nav_forward", "Menu: Navigation avant", "eval 7 window.history.forward()"},
        // Recent files: the identifier, not the label, goes into the line and the script.
        DispatchCase{"recent_1", "Menu: Fichier récent - recent_1",
                     "eval 7 if (window.menuHandlers) window.menuHandlers.recent(\"recent_1\")"},
        DispatchCase{"recent_2", "Menu: Fichier récent - recent_2",
                     "eval 7 if (window.menuHandlers) window.menuHandlers.recent(\"recent_2\")"},
        DispatchCase{"recent_3", "Menu: Fichier récent - recent_3",
                     "eval 7 if (window.menuHandlers) window.menuHandlers.recent(\"recent_3\")"},
        // Native window actions.
        DispatchCase{"minimize", "Menu: Minimiser", "minimize 7"},
        DispatchCase{"maximize", "Menu: Maximiser", "maximize 7"},
        // Nothing matches: no line, no request.
        DispatchCase{"Zoom_In", "", ""}, DispatchCase{"ZOOM_IN", "", ""}, DispatchCase{"zoom_in ", "", ""},
        DispatchCase{"zoomIn", "", ""}, DispatchCase{"recent_4", "", ""}, DispatchCase{"Quit", "", ""},
        DispatchCase{"quit\n", "", ""}, DispatchCase{"clear_history", "", ""}, DispatchCase{"", "", ""},
        DispatchCase{std::string("quit\0", 5), "", ""}),
    case_name);

TEST(DispatchWindows, TheRequestGoesToTheWindowCarriedByTheEvent) {
    auto backend = std::make_shared<RecordingBackend>();
    const auto path = capture_file("windows");
    {
        StdoutCapture capture(path);
        // Two window numbers are used, so a handler that always addressed one fixed window would
        // fail.
        handle_menu_event(MenuEvent{window_of(backend, 9), "undo"});
        handle_menu_event(MenuEvent{window_of(backend, 3), "maximize"});
        handle_menu_event(MenuEvent{window_of(backend, 3), "maximize"});
        // The capture collects the lines of all three events, so this also checks that they come
        // in the order of the picks.
        EXPECT_EQ(capture.text(), "Menu: Annuler\nMenu: Maximiser\nMenu: Maximiser\n");
    }
    std::filesystem::remove(path);
    // Maximize does not toggle: a second pick asks for maximize again, never for a restore.
    EXPECT_EQ(backend->calls,
              (std::vector<std::string>{"eval 9 if (window.menuHandlers) window.menuHandlers.undo()",
                                        "maximize 3", "maximize 3"}));
}

TEST(DispatchWindows, AWindowWhoseShellIsGoneStillGetsTheLogLineAndNothingElse) {
    auto backend = std::make_shared<RecordingBackend>();
    const WindowHandle window = window_of(backend, 7);
    // Drops the test's only shared pointer to the backend while the handle lives on, as when a
    // window outlasts its shell. The handle has to cope with a backend that no longer exists.
    backend.reset();
    const auto path = capture_file("gone");
    {
        StdoutCapture capture(path);
        // One command that runs a script and one native window request, so both ways to the
        // backend are tried after it is gone. There is no list left to inspect; the test shows
        // that the lines are still written and that the calls return.
        handle_menu_event(MenuEvent{window, "zoom_out"});
        handle_menu_event(MenuEvent{window, "minimize"});
        EXPECT_EQ(capture.text(), "Menu: Zoom arrière\nMenu: Minimiser\n");
    }
    std::filesystem::remove(path);
}

// The table itself: one row per menu item, each resolving to a well-formed command.
TEST(DispatchTable, HasExactlyOneRowForEveryItemOfTheCatalogue) {
    // A multiset keeps duplicates, so an identifier listed twice in the table fails even though a
    // plain set would look equal. Order does not matter, as both sides are sorted.
    std::multiset<std::string> rows;
    for (const auto& row : dispatch_table()) rows.insert(std::string(row.id));
    std::multiset<std::string> items;
    for (const auto& row : orvanta::menu::menu_catalogue()) {
        // Catalogue rows of other kinds are skipped, because they need no row in the table.
        if (row.kind == orvanta::menu::CatalogueKind::Item) items.insert(std::string(row.id));
    }
    EXPECT_EQ(rows, items);
}

TEST(DispatchTable, EveryRowResolvesToAMenuLineAndASingleLineScriptOfItsForm) {
    for (const auto& row : dispatch_table()) {
        SCOPED_TRACE(std::string(row.id));
        // Resolving takes only the identifier, with no window or backend, so every row can be
        // checked here without anything being sent.
        const auto command = resolve_menu_command(row.id);
        ASSERT_TRUE(command.has_value());
        // With a start position of 0, rfind can match only at the very beginning, which makes this
        // a prefix test.
        EXPECT_EQ(command->log_line.rfind("Menu: ", 0), 0u);
        EXPECT_EQ(command->log_line.find('\n'), std::string::npos);
        EXPECT_EQ(command->script.find('\n'), std::string::npos);
        const std::string object(row.action.object);
        const std::string function(row.action.text);
        switch (row.action.kind) {
            case ActionKind::ObjectCall:
                // Keeps the two guard forms apart: calls on userMenuHandlers must go through the
                // other case, which also checks that the function exists.
                EXPECT_NE(object, "userMenuHandlers");
                // For zoom_in this builds "if (window.menuHandlers) window.menuHandlers.zoomIn()",
                // with no semicolon at the end.
                EXPECT_EQ(command->script,
                          "if (window." + object + ") window." + object + "." + function + "()");
                break;
            case ActionKind::FunctionCall:
                EXPECT_EQ(object, "userMenuHandlers");
                // The "?." yields undefined when the object is missing, so one condition covers a
                // missing object and a missing function. Unlike the form above, this one ends in a
                // semicolon.
                EXPECT_EQ(command->script, "if (window.userMenuHandlers?." + function +
                                               ") window.userMenuHandlers." + function + "();");
                break;
            // Other kinds have no common pattern to rebuild from the row, so only the general
            // checks above apply to them here; the parameterised rows compare such scripts in
            // full.
            default:
                break;
        }
    }
}

// Quit ends the process, so it runs in a child: exit status 0, its line written, and no other
// request (no close, no script) reaches any window before the end.
TEST(MenuQuitDeathTest, QuitWritesItsLineAndEndsTheProcessAtOnceWithStatusZero) {
    const auto path = capture_file("quit");
    // Removes what an earlier, interrupted run may have left, so that the text read below can only
    // come from this run.
    std::filesystem::remove(path);
    // If the handler returned, the child would write the extra line and exit with 3 instead of 0,
    // so both the status and the file would show it. The empty pattern accepts any error output.
    EXPECT_EXIT(
        {
            auto backend = std::make_shared<RecordingBackend>(/*echo=*/true);
            StdoutCapture capture(path);
            handle_menu_event(MenuEvent{window_of(backend, 7), "quit"});
            orvanta::log::out("still running after quit");
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    // The file is read by path because the capture object lived in the child. An exact match with
    // the single line also rules out any "[backend]" echo, and so any request made before the
    // exit.
    EXPECT_EQ(orvanta::testing::read_whole_file(path), "Menu: Quitter\n");
    std::filesystem::remove(path);
}

}  // namespace
