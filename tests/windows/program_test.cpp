// SPDX-License-Identifier: MIT
// The real program under Wine and a virtual display (built with the notice as its web view, since
// WebView2's runtime cannot be had here), with a stand-in analysis server: the probe under the
// server's name in binaries\backend (it reports its token and folder) and a loopback HTTP server
// of this test on port 8001. Windows are looked at from here, as another program sees them
// (EnumWindows, GetWindowLongPtrW, GetWindowRect); log lines are read from the files its standard
// output and error were redirected to.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "menu/menu.hpp"
#include "program_support.hpp"
#include "shell/win32/menu_bar.hpp"

namespace orvanta::wintest {
namespace {

using platform::win32::narrow;
using platform::win32::UniqueHandle;
using platform::win32::widen;
using namespace std::chrono_literals;

constexpr auto kDeadline = kProgramDeadline;

// The built program with the notice as its web view: it runs its windows, server and stop
// sequence where no WebView2 runtime can be had.
fs::path built_program() { return platform::path_from_utf8("Z:" ORVANTA_PROGRAM_WITH_NOTICE); }

ProgramOptions with_notice(bool with_server, bool redirect = true) {
    ProgramOptions options;
    options.program = built_program();
    options.with_server = with_server;
    options.redirect = redirect;
    return options;
}

int scaled(HWND hwnd, int logical) {
    return ::MulDiv(logical, static_cast<int>(::GetDpiForWindow(hwnd)), 96);
}

TEST(RealProgram, SplashServerHandOverMenuPickAndStopOnClose) {
    Program program(with_notice(/*with_server=*/true));

    // The splash, as the user sees it while the server starts.
    ProgramWindows windows;
    ASSERT_TRUE(wait_until(
        [&] {
            windows = windows_of(program.id());
            return windows.splash != nullptr && windows.main != nullptr && ::IsWindowVisible(windows.splash);
        },
        kDeadline))
        << "no splash window";
    const LONG_PTR style = ::GetWindowLongPtrW(windows.splash, GWL_STYLE);
    const LONG_PTR extended = ::GetWindowLongPtrW(windows.splash, GWL_EXSTYLE);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME));
    EXPECT_TRUE(extended & WS_EX_LAYERED);
    EXPECT_TRUE(extended & WS_EX_TOPMOST);
    RECT frame{};
    ::GetWindowRect(windows.splash, &frame);
    EXPECT_EQ(frame.right - frame.left, scaled(windows.splash, 500));
    EXPECT_EQ(frame.bottom - frame.top, scaled(windows.splash, 350));
    EXPECT_FALSE(::IsWindowVisible(windows.main)) << "the main window shows before the hand-over";
    EXPECT_EQ(child_text(windows.main),
              L"Le composant d'affichage web (Microsoft Edge WebView2) est manquant.\r\n"
              L"L'interface d'Orvanta ne peut pas s'afficher dans cette fen\u00EAtre.");

    // The server got its token and its folder.
    const fs::path report_file = program.server_folder() / L"probe-report.txt";
    ASSERT_TRUE(wait_until([&] { return platform::path_exists(report_file); }, kDeadline))
        << "the server was not started";
    const std::optional<ProbeReport> report = read_probe_report(report_file);
    ASSERT_TRUE(report);
    const std::vector<std::string> tokens = values_named(*report, "ORVANTA_SECURITY_TOKEN");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_TRUE(std::regex_match(tokens[0], std::regex("[A-Za-z0-9_-]{43}"))) << tokens[0];
    EXPECT_EQ(report->working_directory, platform::path_to_utf8(program.server_folder()));

    // The server answers its health check only now: the hand-over shows the main window.
    LoopbackServer server(response_with_status(200), 8001);
    ASSERT_TRUE(
        wait_until([&] { return ::IsWindowVisible(windows.main) && !::IsWindow(windows.splash); }, kDeadline))
        << "no hand-over";
    RECT client{};
    ::GetClientRect(windows.main, &client);
    EXPECT_EQ(client.right, scaled(windows.main, 1400));
    EXPECT_EQ(client.bottom, scaled(windows.main, 900));

    // A pick from the menu bar, as the system reports it.
    const auto zoom_in = shell::win32::MenuCommands(menu::build_menu_bar("fr")).command_of("zoom_in");
    ASSERT_TRUE(zoom_in);
    DWORD_PTR ignored = 0;
    ASSERT_TRUE(::SendMessageTimeoutW(windows.main, WM_COMMAND, MAKEWPARAM(*zoom_in, 0), 0, SMTO_ABORTIFHUNG,
                                      30'000, &ignored));
    EXPECT_TRUE(wait_until([&] { return has_line(program.out(), "Menu: Zoom avant"); }, kDeadline));

    // Closing the main window stops the server, then the program ends with status 0.
    const std::size_t requests_before = server.requests().size();
    ASSERT_TRUE(::PostMessageW(windows.main, WM_CLOSE, 0, 0));
    EXPECT_EQ(program.wait_for_exit(), std::optional<DWORD>(0));

    const std::vector<std::string> out = lines_of(program.out());
    const auto close_line = std::find(out.begin(), out.end(),
                                      "[App] Fermeture demand\xC3\xA9"
                                      "e - arr\xC3\xAA"
                                      "t du backend...");
    ASSERT_NE(close_line, out.end());
    ASSERT_NE(close_line + 1, out.end());
    EXPECT_EQ(*(close_line + 1), "[App] Backend arr\xC3\xAAt\xC3\xA9");
    EXPECT_NE(std::find(out.begin(), out.end(), "[Startup] Language: fr"), out.end());
    EXPECT_EQ(stop_requests_since(server, requests_before), 1u);
    EXPECT_FALSE(process_named_is_running(kServerName)) << "the server outlived the program";
    for (const std::string& line : out) EXPECT_EQ(line.find(tokens[0]), std::string::npos) << "token logged";
    for (const std::string& line : lines_of(program.err()))
        EXPECT_EQ(line.find(tokens[0]), std::string::npos);
}

struct OutsideEndCase {
    const char* name;
    bool session_end;   // WM_ENDSESSION to the main window, else the console's close event
    DWORD exit_status;  // the documented status of that end
};

class EndedFromOutside : public ::testing::TestWithParam<OutsideEndCase> {};

void PrintTo(const OutsideEndCase& end, std::ostream* out) { *out << end.name; }

// Ended from outside once the main window shows, the program runs the one stop sequence (its two
// lines, one shutdown request, no server left), then ends with the documented status.
TEST_P(EndedFromOutside, TheStopSequenceRunsOnceThenTheProgramEnds) {
    Program program(with_notice(/*with_server=*/true));
    // The health answer only once our server runs: a port held before it starts is another
    // program's.
    ASSERT_TRUE(wait_until(
        [&] { return platform::path_exists(program.server_folder() / L"probe-report.txt"); }, kDeadline))
        << "the server was not started";
    LoopbackServer server(response_with_status(200), 8001);
    ProgramWindows windows;
    ASSERT_TRUE(wait_until(
        [&] {
            windows = windows_of(program.id());
            return windows.main != nullptr && ::IsWindowVisible(windows.main) && windows.splash == nullptr;
        },
        kDeadline))
        << "no hand-over";
    ASSERT_TRUE(wait_until([&] { return process_named_is_running(kServerName); }, kDeadline));

    const std::size_t requests_before = server.requests().size();
    if (GetParam().session_end) {
        ASSERT_TRUE(::PostMessageW(windows.main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
    } else {
        ASSERT_TRUE(deliver_console_event(program.process(), CTRL_CLOSE_EVENT));
    }
    EXPECT_EQ(program.wait_for_exit(), std::optional<DWORD>(GetParam().exit_status));

    const std::vector<std::string> out = lines_of(program.out());
    const std::string closing =
        "[App] Fermeture demand\xC3\xA9"
        "e - arr\xC3\xAA"
        "t du backend...";
    EXPECT_EQ(std::count(out.begin(), out.end(), closing), 1);
    EXPECT_TRUE(has_line(program.out(), "[App] Backend arr\xC3\xAAt\xC3\xA9"));
    EXPECT_EQ(stop_requests_since(server, requests_before), 1u);
    EXPECT_FALSE(process_named_is_running(kServerName)) << "the server outlived the program";
}

INSTANTIATE_TEST_SUITE_P(RealProgram, EndedFromOutside,
                         ::testing::Values(OutsideEndCase{"SessionEnd", true, 0},
                                           OutsideEndCase{"ConsoleClosed", false, STATUS_CONTROL_C_EXIT}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a server the splash stays with the failure and closing it ends the program with 0;
// without any standard handles the program runs all the same.
class NoServer : public ::testing::TestWithParam<bool> {};

TEST_P(NoServer, TheSplashStaysAndClosingItEndsTheProgram) {
    const bool redirect = GetParam();
    Program program(with_notice(/*with_server=*/false, redirect));
    ProgramWindows windows;
    ASSERT_TRUE(wait_until(
        [&] {
            windows = windows_of(program.id());
            return windows.splash != nullptr && ::IsWindowVisible(windows.splash);
        },
        kDeadline))
        << "no splash window";
    if (redirect) {
        ASSERT_TRUE(wait_until([&] { return lines_of(program.err()).size() >= 2; }, kDeadline));
        const std::vector<std::string> err = lines_of(program.err());
        ASSERT_EQ(err.size(), 2u);
        const std::string missing = "Backend introuvable (ni standalone ni onefile) dans ";
        EXPECT_TRUE(err[0].starts_with("[ERREUR] " + missing)) << err[0];
        EXPECT_TRUE(err[1].starts_with("Erreur au lancement de FastAPI: " + missing)) << err[1];
        // The failure is out: the windows stay as they were.
        windows = windows_of(program.id());
        EXPECT_TRUE(windows.splash != nullptr && ::IsWindowVisible(windows.splash)) << "the splash went away";
        EXPECT_FALSE(windows.main != nullptr && ::IsWindowVisible(windows.main));
    }

    ASSERT_TRUE(::PostMessageW(windows.splash, WM_CLOSE, 0, 0));
    EXPECT_EQ(program.wait_for_exit(), std::optional<DWORD>(0));
}

// A second start while the program runs (here its splash, with the failure of a missing server)
// finds the session's mutex held: it brings the running instance's window back from the taskbar,
// writes its one line and ends with status 0, opening nothing and leaving the first as it was.
TEST(RealProgram, ASecondStartHandsOverToTheRunningInstance) {
    Program program(with_notice(/*with_server=*/false));
    ProgramWindows windows;
    ASSERT_TRUE(wait_until(
        [&] {
            windows = windows_of(program.id());
            return windows.splash != nullptr && ::IsWindowVisible(windows.splash) &&
                   lines_of(program.err()).size() >= 2;
        },
        kDeadline))
        << "no splash window with the failure";
    ::ShowWindow(windows.splash, SW_MINIMIZE);
    ASSERT_TRUE(wait_until([&] { return ::IsIconic(windows.splash) != FALSE; }, kDeadline));

    TempFolder output(L"second");
    StartedProcess second;
    program.start_again(second, output.path());
    EXPECT_EQ(second.wait_for_exit(), std::optional<DWORD>(0));
    EXPECT_EQ(lines_of(output.path() / L"stdout.txt"),
              std::vector<std::string>{"[App] Orvanta est d\u00E9j\u00E0 ouvert"});
    EXPECT_TRUE(lines_of(output.path() / L"stderr.txt").empty());

    EXPECT_TRUE(program.running());
    EXPECT_TRUE(wait_until([&] { return ::IsIconic(windows.splash) == FALSE; }, kDeadline))
        << "the running instance's window stayed in the taskbar";
    const ProgramWindows after = windows_of(program.id());
    EXPECT_EQ(after.splash, windows.splash);
    EXPECT_TRUE(::IsWindowVisible(windows.splash));
    EXPECT_FALSE(::IsWindowVisible(windows.main));
}

// Started from a console without redirection, the windowed program writes its lines to that
// console (the user's command prompt).
TEST(RealProgram, LogLinesReachTheConsoleItIsStartedFrom) {
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole()) << platform::win32::last_error().message;
    struct ConsoleGoes {
        ~ConsoleGoes() { ::FreeConsole(); }
    } console_goes;
    Program program(with_notice(/*with_server=*/false, /*redirect=*/false));
    UniqueHandle screen(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
    ASSERT_TRUE(screen.valid());
    auto console_text = [&] {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ::GetConsoleScreenBufferInfo(screen.get(), &info);
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        std::wstring text(cells, L' ');
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(screen.get(), text.data(), cells, COORD{0, 0}, &read);
        text.resize(read);
        return text;
    };
    EXPECT_TRUE(wait_until(
        [&] {
            const std::wstring text = console_text();
            return text.find(L"[Startup] Language: fr") != std::wstring::npos &&
                   text.find(L"Erreur au lancement de FastAPI: Backend introuvable") != std::wstring::npos;
        },
        kDeadline))
        << narrow(console_text());
    ProgramWindows windows;
    ASSERT_TRUE(wait_until(
        [&] {
            windows = windows_of(program.id());
            return windows.splash != nullptr;
        },
        kDeadline));
    ASSERT_TRUE(::PostMessageW(windows.splash, WM_CLOSE, 0, 0));
    EXPECT_EQ(program.wait_for_exit(), std::optional<DWORD>(0));
}

INSTANTIATE_TEST_SUITE_P(StandardHandles, NoServer, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Redirected" : "None"; });

// What the loader and the shell read from the product's program file itself.
TEST(RealProgram, IsAWindowedProgramWithManifestIconAndVersion) {
    const fs::path program = platform::path_from_utf8("Z:" ORVANTA_PROGRAM);
    HMODULE image =
        ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    HRSRC manifest = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(manifest, nullptr);
    const std::string text(static_cast<const char*>(::LockResource(::LoadResource(image, manifest))),
                           ::SizeofResource(image, manifest));
    EXPECT_NE(
        text.find(
            "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"),
        std::string::npos);
    EXPECT_NE(::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON
    EXPECT_NE(::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)), nullptr);  // RT_VERSION
    ::FreeLibrary(image);

    // The PE header's subsystem: a windowed program, so no console opens with it.
    Result<std::string> bytes = platform::read_file(program);
    ASSERT_TRUE(bytes.ok());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.value().data());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.value().data() + dos->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
}  // namespace orvanta::wintest
