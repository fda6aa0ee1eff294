// SPDX-License-Identifier: MIT
// The Win32 facilities against real windows under Wine and a virtual display: the window queries
// about a window of this test, and the open and save dialogs driven the way a user would (the
// file name typed into the dialog, its buttons pressed), found by their titles.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/platform.hpp"
#include "shell/win32/facilities_win32.hpp"
#include "shell/win32/file_dialogs.hpp"
#include "shell/win32/web_view_standin.hpp"
#include "shell_support.hpp"
#include "support.hpp"

namespace orvanta::wintest {
namespace {

using nlohmann::json;
using shell::CommandResult;
namespace bridge = shell::bridge;
using shell::win32::dialog_operations;
using shell::win32::window_query_operations;

constexpr DWORD kFramed = WS_OVERLAPPEDWINDOW;
constexpr int kClientWidth = 400;
constexpr int kClientHeight = 300;
constexpr int kLeft = 120;
constexpr int kTop = 90;

// Handles what is already queued for this thread and returns as soon as the queue is empty; it
// does not wait for messages still to come.
void pump_messages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// A top-level window of this test with a 400×300 client area at (120, 90), hidden until a test
// shows it: the window manager then confirms each change later, and a confirmation arriving
// after a further change would undo that one, so a test makes one change at most.
class TestWindow {
public:
    // CreateWindowExW takes the outer size, so the wanted client rectangle is first grown by the
    // frame of the given style. The style lacks WS_VISIBLE in both uses here, which keeps the
    // window hidden.
    explicit TestWindow(const std::wstring& title, DWORD style = kFramed) {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = ::DefWindowProcW;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"OrvantaFacilitiesTest";
        ::RegisterClassW(&window_class);  // fails harmlessly when a test before registered it
        // AdjustWindowRectEx moves left and top below zero by the frame's thickness: with a frame
        // 4 wide and 23 high on top they become -4 and -23, and client_offset gives (4, 23).
        frame_ = {0, 0, kClientWidth, kClientHeight};
        ::AdjustWindowRectEx(&frame_, style, FALSE, 0);
        hwnd_ = ::CreateWindowExW(0, L"OrvantaFacilitiesTest", title.c_str(), style, kLeft, kTop,
                                  frame_.right - frame_.left, frame_.bottom - frame_.top, nullptr, nullptr,
                                  window_class.hInstance, nullptr);
    }
    // Windows lets only the thread that created a window destroy it, so a TestWindow has to end on
    // the test's own thread.
    ~TestWindow() { ::DestroyWindow(hwnd_); }
    // A copy would destroy the same handle a second time.
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    // How far the client area's corner is from the window's (the frame's left and top).
    POINT client_offset() const { return {-frame_.left, -frame_.top}; }
    // The window as the page labelled "main" would find it.
    shell::win32::WindowByLabel by_label() const {
        // The handle is copied into the function, which therefore does not refer back to this
        // object. Labels other than "main" give null, the case of a window that is gone.
        HWND hwnd = hwnd_;
        return [hwnd](const std::string& label) -> HWND { return label == "main" ? hwnd : nullptr; };
    }

private:
    HWND hwnd_ = nullptr;
    RECT frame_{};
};

// Runs one operation as a page would, with just the label varying between callers. An operation
// missing from the table makes at() throw, which fails the test.
CommandResult call(const shell::facilities::OperationTable& table, const std::string& operation,
                   const json& args = json::object(), const std::string& label = "main") {
    return table.at(operation)(args, bridge::PageLocation{label, "orvanta://app/index.html", "orvanta", "app"});
}

// EXPECT is used because ASSERT needs a function returning void. After a failure the caller gets a
// null JSON value, so its own comparison normally fails too and names the row.
json answer_of(const shell::facilities::OperationTable& table, const std::string& operation) {
    CommandResult result = call(table, operation);
    EXPECT_TRUE(result.ok()) << operation << ": " << (result.ok() ? "" : result.error());
    return result.ok() ? result.value() : json();
}

// Builds the expected monitor answer from Win32's own data. Rectangles become a corner and a size,
// so left 0 and right 1920 give x 0 and width 1920. The scale factor is fixed at 1.0, so the tests
// need a display at 96 DPI.
json monitor_of(HMONITOR monitor) {
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the structure's size is set beforehand.
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(monitor, &info);
    const RECT& m = info.rcMonitor;
    const RECT& w = info.rcWork;
    return {{"position", {{"x", m.left}, {"y", m.top}}},
            {"size", {{"width", m.right - m.left}, {"height", m.bottom - m.top}}},
            {"work_area",
             {{"position", {{"x", w.left}, {"y", w.top}}},
              {"size", {{"width", w.right - w.left}, {"height", w.bottom - w.top}}}}},
            {"scale_factor", 1.0}};
}

// The monitor's answer without its device name, which differs between systems.
json without_name(json monitor) {
    // The && keeps a value that is not an object from being indexed. A missing name is inserted as
    // null by the lookup and so fails is_string. The parameter is a copy, so the caller's answer
    // keeps its name.
    EXPECT_TRUE(monitor.is_object() && monitor["name"].is_string()) << monitor.dump();
    if (monitor.is_object()) monitor.erase("name");
    return monitor;
}

TEST(Win32WindowQueries, AnswerAboutTheCallingPagesWindow) {
    TestWindow window(L"Fenêtre d'essai");
    const auto table = window_query_operations(window.by_label());
    RECT outer{};
    ::GetWindowRect(window.hwnd(), &outer);
    // The expected positions below are computed from kLeft and kTop, so a window manager that
    // moved the window ends the test here with a clear reason.
    ASSERT_EQ(outer.left, kLeft) << "the window was not placed where it was asked to be";
    ASSERT_EQ(outer.top, kTop);
    const POINT offset = window.client_offset();
    // The point (0, 0) belongs to the primary monitor, which makes this the expected answer for
    // current, primary and available monitors alike.
    const HMONITOR screen = ::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);

    struct Case {
        const char* operation;
        json expected;
    };
    // inner_position is the asked corner plus the frame: with a frame of 4 and 23 it would be
    // (124, 113). is_visible is false because the window has not been shown.
    const Case cases[] = {
        {"inner_size", {{"width", kClientWidth}, {"height", kClientHeight}}},
        {"outer_size", {{"width", outer.right - outer.left}, {"height", outer.bottom - outer.top}}},
        {"outer_position", {{"x", kLeft}, {"y", kTop}}},
        {"inner_position", {{"x", kLeft + offset.x}, {"y", kTop + offset.y}}},
        {"scale_factor", 1.0},
        {"title", "Fenêtre d'essai"},
        {"theme", "light"},
        {"is_maximized", false},
        {"is_minimized", false},
        {"is_fullscreen", false},
        {"is_visible", false},
        {"is_decorated", true},
        {"is_resizable", true},
    };
    for (const Case& row : cases) EXPECT_EQ(answer_of(table, row.operation), row.expected) << row.operation;

    EXPECT_EQ(without_name(answer_of(table, "current_monitor")), monitor_of(screen));
    EXPECT_EQ(without_name(answer_of(table, "primary_monitor")), monitor_of(screen));
    const json monitors = answer_of(table, "available_monitors");
    // Ends the test before monitors[0] is read from an empty list.
    ASSERT_EQ(monitors.size(), 1u) << monitors.dump();
    EXPECT_EQ(without_name(monitors[0]), monitor_of(screen));
}

// Each state from a hidden window, one window each.
TEST(Win32WindowQueries, FollowTheWindowsStates) {
    struct Case {
        int show;
        bool maximized;
        bool minimized;
        bool visible;
    };
    // A minimized window keeps its WS_VISIBLE style, so the last row still expects visible to be
    // true.
    const Case cases[] = {
        {SW_SHOWNORMAL, false, false, true},
        {SW_MAXIMIZE, true, false, true},
        {SW_MINIMIZE, false, true, true},
    };
    for (const Case& row : cases) {
        TestWindow window(L"Fenêtre d'essai des états");
        const auto table = window_query_operations(window.by_label());
        ::ShowWindow(window.hwnd(), row.show);
        // Lets the window handle the messages the state change has queued before its state is
        // asked for.
        pump_messages();
        EXPECT_EQ(answer_of(table, "is_maximized"), row.maximized) << "after ShowWindow " << row.show;
        EXPECT_EQ(answer_of(table, "is_minimized"), row.minimized) << "after ShowWindow " << row.show;
        EXPECT_EQ(answer_of(table, "is_visible"), row.visible) << "after ShowWindow " << row.show;
    }
}

TEST(Win32WindowQueries, AWindowWithoutFrameIsNeitherDecoratedNorResizable) {
    // WS_POPUP alone brings neither a caption nor a sizing border, the two things these queries
    // are expected to report as absent.
    TestWindow window(L"Fenêtre sans cadre", WS_POPUP);
    const auto table = window_query_operations(window.by_label());
    EXPECT_EQ(answer_of(table, "is_decorated"), false);
    EXPECT_EQ(answer_of(table, "is_resizable"), false);
}

TEST(Win32WindowQueries, TheDarkModeTheUserChoseIsTheTheme) {
    TestWindow window(L"Fenêtre d'essai du thème");
    // The table is built before the registry value is written, so the answers below also show that
    // the theme is read at each call and not kept from this moment.
    const auto table = window_query_operations(window.by_label());
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    const DWORD light = 0;
    // Zero in AppsUseLightTheme means dark. The check is an ASSERT because the expectation that
    // follows has no meaning if the value could not be written.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &light, sizeof light),
              ERROR_SUCCESS);
    // EXPECT lets the test go on to delete the value after a failure; left behind, it would make
    // later tests see the dark theme. With the value absent the answer is light.
    EXPECT_EQ(answer_of(table, "theme"), "dark");
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
    EXPECT_EQ(answer_of(table, "theme"), "light");
}

TEST(Win32WindowQueries, AWindowThatIsGoneIsAnError) {
    TestWindow window(L"Fenêtre d'essai disparue");
    const auto table = window_query_operations(window.by_label());
    // The window still exists; it is the label "other", for which by_label returns null, that
    // stands for a window already gone.
    const CommandResult result = call(table, "inner_size", json::object(), "other");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "window.inner_size: the window \"other\" is gone");
}

// Installed in the shell, the queries answer each page about its own window, and every change
// stays refused.
TEST(Win32WindowQueries, EachPageIsAnsweredAboutItsOwnWindow) {
    shell::win32::standin::forget_all();
    shell::WindowDefinition main;
    main.label = "main";
    main.page = "index.html";
    main.title = "Orvanta";
    // The second window starts as a copy of the first, so the two differ in label and title alone
    // and a title answered for the wrong window shows.
    shell::WindowDefinition second = main;
    second.label = "second";
    second.title = "Seconde fenêtre";
    auto built = shell::build_shell(test_config({main, second}));
    ASSERT_TRUE(built.ok()) << built.error();
    // Sends the request text as the page with this label would. The operation is pasted into the
    // JSON without escaping, so it must be a plain name.
    const auto ask = [](const std::string& label, const std::string& operation) {
        const std::string request =
            R"({"id":1,"kind":"facility","facility":"window","operation":")" + operation + R"(","args":{}})";
        return shell::win32::standin::page_call(label, request);
    };
    struct Case {
        const char* label;
        const char* operation;
        json title;
        const char* error;
    };
    // A null error marks a row that must succeed with the given title; otherwise the title is
    // ignored and the error text must match exactly.
    const Case cases[] = {
        {"main", "title", "Orvanta", nullptr},
        {"second", "title", "Seconde fenêtre", nullptr},
        {"second", "set_size", nullptr,
         "orvanta.window.setSize (window.set_size) is refused: only the shell changes windows"},
    };
    for (const Case& row : cases) {
        // An empty optional means the page got no answer at all, which is checked apart from an
        // answer that is an error.
        const std::optional<CommandResult> answer = ask(row.label, row.operation);
        ASSERT_TRUE(answer.has_value()) << row.label;
        if (row.error == nullptr) {
            ASSERT_TRUE(answer->ok()) << answer->error();
            EXPECT_EQ(answer->value(), row.title) << row.label;
        } else {
            ASSERT_FALSE(answer->ok());
            EXPECT_EQ(answer->error(), row.error);
        }
    }
}

TEST(Win32FileDialogs, FilterPatternsNameEachExtension) {
    struct Case {
        std::vector<std::wstring> extensions;
        std::wstring pattern;
    };
    // A leading "*." or "." is dropped before "*." is put in front, and letter case is kept.
    // Entries with nothing left are skipped, and a list with no usable entry becomes *.*. "a;b" is
    // dropped because a semicolon separates patterns.
    const Case cases[] = {
        {{L"csv"}, L"*.csv"},
        {{L"png", L".JPG", L"*.gif"}, L"*.png;*.JPG;*.gif"},
        {{}, L"*.*"},
        {{L"", L"."}, L"*.*"},
        {{L"a;b", L"txt"}, L"*.txt"},
    };
    for (const Case& row : cases) EXPECT_EQ(shell::win32::filter_pattern(row.extensions), row.pattern);
}

// Arguments are checked before any dialog opens; the errors name the operation and the key.
TEST(Win32FileDialogs, WrongArgumentsAreRefusedWithoutADialog) {
    TestWindow window(L"Fenêtre des arguments refusés");
    const auto table = dialog_operations(window.by_label());
    struct Case {
        const char* operation;
        json args;
        const char* error;
    };
    // The explicit length 3 keeps the NUL inside the text; built from the literal alone, the
    // string would end after "a" and be an acceptable path.
    const Case cases[] = {
        {"open", {{"filters", "csv"}},
         "dialog.open: invalid args `filters`: expected an array of { name, extensions } objects"},
        {"save", {{"filters", {{{"name", "CSV"}, {"extensions", {1}}}}}},
         "dialog.save: invalid args `filters`: expected an array of { name, extensions } objects"},
        {"open", {{"multiple", 1}}, "dialog.open: invalid args `multiple`: expected a boolean, got a number"},
        {"save", {{"title", false}}, "dialog.save: invalid args `title`: expected a text, got a boolean"},
        {"save", {{"default_path", std::string("a\0b", 3)}}, "dialog.save: `default_path` contains a NUL character"},
    };
    for (const Case& row : cases) {
        // No User waits in this test, so a row wrongly accepted would open a dialog with nobody to
        // close it and hold the test's thread.
        const CommandResult result = call(table, row.operation, row.args);
        ASSERT_FALSE(result.ok()) << row.args.dump();
        EXPECT_EQ(result.error(), row.error);
    }
}

// ---- The dialogs, driven as a user would ----------------------------------------------------

// The window of this process owned by `owner` (a dialog's question), or null.
HWND owned_by(HWND owner) {
    // Carries the owner in and the result out through the callback's single LPARAM, since a lambda
    // passed to EnumWindows cannot capture.
    struct Search {
        HWND owner;
        HWND found;
    } search{owner, nullptr};
    ::EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto& wanted = *reinterpret_cast<Search*>(data);
            // TRUE continues the enumeration and FALSE ends it, so the first visible match is kept
            // and found stays null when there is none.
            if (::GetWindow(hwnd, GW_OWNER) != wanted.owner || !::IsWindowVisible(hwnd)) return TRUE;
            wanted.found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The dialog's file-name field: its first visible edit control.
HWND file_name_field(HWND dialog) {
    // EnumChildWindows also visits children of children, so an edit control inside a combo box is
    // reached. The result stays null while the dialog has no such control yet, which User takes as
    // not ready.
    HWND found = nullptr;
    ::EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t name[32] = {};
            ::GetClassNameW(child, name, 32);
            if (std::wstring(name) != L"Edit" || !::IsWindowVisible(child)) return TRUE;
            *reinterpret_cast<HWND*>(data) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A user at the keyboard, on a thread of its own while the dialog runs on the test's: waits for
// the dialog titled `title`, then does what `act` says with it. Buttons are posted, never sent:
// a button may open a question, whose loop the sender would wait for.
class User {
public:
    // Waits up to 240 seconds for a window with the title that also has its file-name field,
    // because a dialog can be found before its controls exist. The title and the action are moved
    // into the thread's own function, so the caller's copies may go.
    User(std::wstring title, std::function<void(HWND dialog)> act)
        : thread_([this, title = std::move(title), act = std::move(act)] {
              HWND dialog = nullptr;
              const bool found = wait_until(
                  [&] {
                      dialog = own_window_titled(title);
                      return stop_ || (dialog != nullptr && file_name_field(dialog) != nullptr);
                  },
                  std::chrono::seconds(240));
              // The wait also succeeds when the test is stopping, hence the second look at stop_
              // before anything is done with a dialog that may be null.
              if (found && !stop_) {
                  // Set before the action, because the action closes the dialog and the test may
                  // read the flag as soon as its call returns.
                  saw_dialog_ = true;
                  act(dialog);
              }
          }) {}
    // Raising the flag first ends a wait for a dialog that never came, so join need not last the
    // whole 240 seconds. An action already running is not interrupted and must end by itself.
    ~User() {
        stop_ = true;
        thread_.join();
    }
    bool saw_dialog() const { return saw_dialog_; }
    const std::atomic<bool>& stopped() const { return stop_; }

private:
    // Members are initialized in this order, so both flags exist before the thread that uses them
    // starts; thread_ has to stay last.
    std::atomic<bool> stop_ = false;
    std::atomic<bool> saw_dialog_ = false;
    std::thread thread_;
};

// The name is sent, so it is in the field before the button's command is queued and its text need
// not outlive the call. The command is the notification a real click on that button would give its
// dialog.
void type_name_and_press(HWND dialog, const std::wstring& name, int button) {
    ::SendMessageW(file_name_field(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

std::string utf8(const fs::path& path) { return platform::path_to_utf8(path); }

TEST(Win32FileDialogs, OpenGivesTheFileTheUserNamed) {
    TempFolder folder(L"-ouvrir");
    std::ofstream(folder.path() / L"mesures.csv") << "id;d18O\n";
    TestWindow window(L"Fenêtre du dialogue d'ouverture");
    const auto table = dialog_operations(window.by_label());
    // Created before the call, which does not return until the dialog closes. Declared after the
    // folder, window and table, it is also destroyed first, so its thread has ended before they
    // go, even when an ASSERT leaves early.
    User user(L"Ouvrir les mesures",
              [](HWND dialog) { type_name_and_press(dialog, L"mesures.csv", IDOK); });
    const json args = {{"title", "Ouvrir les mesures"},
                       {"default_path", utf8(folder.path())},
                       {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}};
    const CommandResult result = call(table, "open", args);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(user.saw_dialog());
    // Just the bare name was typed, so the full path shows that the dialog started in the folder
    // given as default_path.
    EXPECT_EQ(result.value(), utf8(folder.path() / L"mesures.csv"));
}

TEST(Win32FileDialogs, OpenGivesSeveralFilesOrAFolderWhenAsked) {
    TempFolder folder(L"-plusieurs");
    std::ofstream(folder.path() / L"a.csv") << "1\n";
    std::ofstream(folder.path() / L"b.csv") << "2\n";
    fs::create_directory(folder.path() / L"sorties");
    TestWindow window(L"Fenêtre des choix multiples");
    const auto table = dialog_operations(window.by_label());
    struct Case {
        const char* option;
        std::wstring typed;
        json expected;
    };
    // Several names are typed each in quotes and give an array of paths in the same order; a
    // folder gives a single text.
    const Case cases[] = {
        {"multiple", L"\"a.csv\" \"b.csv\"", {utf8(folder.path() / L"a.csv"), utf8(folder.path() / L"b.csv")}},
        {"directory", L"sorties", utf8(folder.path() / L"sorties")},
    };
    for (const Case& row : cases) {
        // The action refers to row, which is valid because this User is joined at the end of each
        // turn of the loop.
        User user(L"Choisir", [&](HWND dialog) { type_name_and_press(dialog, row.typed, IDOK); });
        const CommandResult result =
            call(table, "open", {{"title", "Choisir"}, {"default_path", utf8(folder.path())}, {row.option, true}});
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_TRUE(user.saw_dialog());
        EXPECT_EQ(result.value(), row.expected) << row.option;
    }
}

TEST(Win32FileDialogs, ACancelledDialogAnswersNull) {
    TestWindow window(L"Fenêtre du dialogue annulé");
    const auto table = dialog_operations(window.by_label());
    User user(L"Enregistrer ou pas", [](HWND dialog) { ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
    const CommandResult result = call(table, "save", {{"title", "Enregistrer ou pas"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(user.saw_dialog());
    // Cancelling is a success with a null value, which a page can tell apart from an error.
    EXPECT_EQ(result.value(), nullptr);
}

TEST(Win32FileDialogs, SaveGivesTheNewFileAndWritesNothing) {
    TempFolder folder(L"-enregistrer");
    TestWindow window(L"Fenêtre du dialogue d'enregistrement");
    const auto table = dialog_operations(window.by_label());
    User user(L"Enregistrer le résultat", [](HWND dialog) { type_name_and_press(dialog, L"résultat.csv", IDOK); });
    // default_path names a file that does not exist: its folder is where the dialog starts, and
    // the typed name takes the place of x.csv.
    const CommandResult result =
        call(table, "save", {{"title", "Enregistrer le résultat"}, {"default_path", utf8(folder.path() / L"x.csv")}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(user.saw_dialog());
    EXPECT_EQ(result.value(), utf8(folder.path() / L"résultat.csv"));
    EXPECT_FALSE(fs::exists(folder.path() / L"résultat.csv"));
}

TEST(Win32FileDialogs, SaveAsksBeforeReplacingAnExistingFile) {
    TempFolder folder(L"-remplacer");
    const fs::path existing = folder.path() / L"ancien.csv";
    std::ofstream(existing) << "gardé\n";
    TestWindow window(L"Fenêtre du dialogue de remplacement");
    // Filled in by the User's thread and declared before it, so it outlives that thread. It stays
    // null if no question appears within the 60 seconds.
    HWND question = nullptr;
    User user(L"Remplacer l'ancien", [&](HWND dialog) {
        type_name_and_press(dialog, L"ancien.csv", IDOK);
        // The question is a separate window owned by the dialog, and it appears some time after
        // the posted button press, so it has to be waited for.
        wait_until([&] { return (question = owned_by(dialog)) != nullptr; }, std::chrono::seconds(60));
        if (question != nullptr) ::PostMessageW(question, WM_COMMAND, IDYES, 0);
    });
    shell::win32::SaveDialogOptions options{L"Remplacer l'ancien", existing, {}};
    // Called directly and not through the table, so the result has two layers: whether the dialog
    // worked, then whether a path was chosen.
    const auto chosen = shell::win32::ask_save_path(window.hwnd(), options);
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    EXPECT_TRUE(user.saw_dialog());
    EXPECT_NE(question, nullptr) << "the dialog did not ask before replacing the file";
    ASSERT_TRUE(chosen.value().has_value());
    EXPECT_EQ(*chosen.value(), existing);
}

// A second request made while the first dialog is open (by a timer of the test's thread, which
// the dialog's own loop runs, as it runs a page's request) is refused.
struct SecondRequest {
    const shell::facilities::OperationTable* table = nullptr;
    std::optional<CommandResult> answer;
    // Set after answer is stored, on the test's thread, and polled by the User's thread, which
    // must not touch answer itself.
    std::atomic<bool> answered = false;
};
// Global because a timer callback is a plain function pointer and cannot capture the test's
// variables.
SecondRequest g_second;

TEST(Win32FileDialogs, OnlyOneDialogAtATime) {
    TestWindow window(L"Fenêtre des deux dialogues");
    const auto table = dialog_operations(window.by_label());
    g_second.table = &table;
    // A timer without a window fires when its thread dispatches messages, here from within the
    // first dialog's loop. It is stopped at its first tick, since the nested call below could
    // otherwise be made again.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        g_second.answer = call(*g_second.table, "save", {{"title", "Second dialogue"}});
        g_second.answered = true;
    });
    ASSERT_NE(timer, 0u);
    User user(L"Premier dialogue", [](HWND dialog) {
        // Keeps the first dialog open until the second request has its answer. The wait is
        // bounded, so the dialog is cancelled after 60 seconds in any case and the test can end.
        wait_until([] { return g_second.answered.load(); }, std::chrono::seconds(60));
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    // The refused second request must leave this one undisturbed: it still ends normally, with
    // null from the cancel.
    const CommandResult first = call(table, "open", {{"title", "Premier dialogue"}});
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value(), nullptr);
    // Checked first because the optional answer is empty, and must not be read, if the timer did
    // not fire.
    ASSERT_TRUE(g_second.answered);
    ASSERT_FALSE(g_second.answer->ok());
    EXPECT_EQ(g_second.answer->error(), "dialog.save: another file dialog is open");
}

}  // namespace
}  // namespace orvanta::wintest
