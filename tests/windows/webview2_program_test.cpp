// SPDX-License-Identifier: MIT
// The product's orvanta.exe, whose web view is WebView2, under Wine, where the WebView2 runtime is
// not installed: with Microsoft's real WebView2Loader.dll beside it, creating the first window
// fails, so no loop runs, no server starts and no window is left; the fatal line goes to the
// standard error, the exit status is 1, and the user is told in a message box in the interface
// language. A WebView2Loader.dll of the tests (it marks its own folder when loaded) shows that
// the loader is taken from the program's folder only, never from the current folder or PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>

#include <nlohmann/json.hpp>

#include "program_support.hpp"

namespace orvanta::wintest {
namespace {

using platform::win32::narrow;

fs::path product() { return platform::path_from_utf8("Z:" ORVANTA_PROGRAM); }
fs::path real_loader() { return platform::path_from_utf8("Z:" ORVANTA_WEBVIEW2_LOADER_DLL); }
fs::path decoy_loader() { return resource(L"decoy") / L"WebView2Loader.dll"; }

// The system's text for an error, as the program puts it in the box (one line, no full stop).
std::wstring system_text(HRESULT result) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text;
}

struct ShownBox {
    HWND window = nullptr;
    std::wstring title;
    std::wstring text;
};

// The process's message box (a dialog of the system's class), its title and text read back.
std::optional<ShownBox> message_box_of(DWORD process) {
    struct Search {
        DWORD process;
        std::optional<ShownBox> found;
    } search{process, std::nullopt};
    ::EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            wchar_t name[64] = {};
            ::GetClassNameW(hwnd, name, 64);
            if (owner != search.process || std::wstring(name) != L"#32770" || !::IsWindowVisible(hwnd))
                return TRUE;
            wchar_t title[256] = {};
            ::GetWindowTextW(hwnd, title, 256);
            wchar_t text[1024] = {};
            ::GetDlgItemTextW(hwnd, 0xFFFF, text, 1024);  // a message box's text control
            search.found = ShownBox{hwnd, title, text};
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

const std::wstring kFrenchBefore = L"Orvanta ne peut pas afficher son interface : ";
const std::wstring kFrenchAfter =
    L". Installez \u00AB Microsoft Edge WebView2 Runtime \u00BB, puis relancez Orvanta.";
const std::string kFatal = "error while running Orvanta application: cannot create the web view of \"";

enum class LoaderPlace { RealBeside, DecoyBeside, DecoyInCurrentFolder, DecoyOnPath };

struct StartFailureCase {
    const char* name;
    LoaderPlace loader;
    const char* language;  // the settings file's, "" for none (French)
    // The box's whole text, or, when `reason_starts` is set, its start and end around a reason
    // that starts with it.
    std::wstring box_text;
    std::wstring reason_starts;
    std::string fatal_reason;  // what the fatal line says after the window's label
};

void PrintTo(const StartFailureCase& c, std::ostream* out) { *out << c.name; }

class ProductWithoutRuntime : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(ProductWithoutRuntime, TellsTheUserAndEndsWithNothingLeft) {
    const StartFailureCase& c = GetParam();
    TempFolder elsewhere(L"-loader-elsewhere");
    ProgramOptions options;
    options.program = product();
    options.with_server = true;
    options.language = c.language;
    fs::path decoy_folder;
    switch (c.loader) {
        case LoaderPlace::RealBeside:
            options.beside.push_back(real_loader());
            break;
        case LoaderPlace::DecoyBeside:
            options.beside.push_back(decoy_loader());
            break;
        case LoaderPlace::DecoyInCurrentFolder:
            options.working_directory = decoy_folder = elsewhere.path();
            break;
        case LoaderPlace::DecoyOnPath:
            options.path_folder = decoy_folder = elsewhere.path();
            break;
    }
    if (!decoy_folder.empty()) fs::copy_file(decoy_loader(), decoy_folder / L"WebView2Loader.dll");
    Program program(options);
    if (c.loader == LoaderPlace::DecoyBeside) decoy_folder = program.folder();

    std::optional<ShownBox> box;
    ASSERT_TRUE(
        wait_until([&] { return (box = message_box_of(program.id())).has_value(); }, kProgramDeadline))
        << "no message box; standard error: "
        << (lines_of(program.err()).empty() ? std::string() : lines_of(program.err()).front());
    EXPECT_EQ(box->title, L"Orvanta");
    if (c.reason_starts.empty()) {
        EXPECT_EQ(box->text, c.box_text) << narrow(box->text);
    } else {
        EXPECT_TRUE(box->text.starts_with(c.box_text + c.reason_starts)) << narrow(box->text);
        EXPECT_TRUE(box->text.ends_with(kFrenchAfter)) << narrow(box->text);
    }

    // While the user reads it: the fatal line is out, no window of the shell is left, no server
    // was started.
    const std::vector<std::string> err = lines_of(program.err());
    ASSERT_EQ(err.size(), 1u);
    EXPECT_TRUE(err[0].starts_with(kFatal)) << err[0];
    EXPECT_NE(err[0].find("\": " + c.fatal_reason), std::string::npos) << err[0];
    EXPECT_EQ(shell_window_count(program.id()), 0);
    EXPECT_FALSE(platform::path_exists(program.server_folder() / L"probe-report.txt"))
        << "a server was started";
    EXPECT_FALSE(process_named_is_running(kServerName));

    ASSERT_TRUE(::PostMessageW(box->window, WM_COMMAND, IDOK, 0));
    EXPECT_EQ(program.wait_for_exit(), std::optional<DWORD>(1));

    // The test's loader ran only where the program looks: in its own folder.
    if (!decoy_folder.empty()) {
        EXPECT_EQ(platform::path_exists(decoy_folder / L"decoy-loaded"),
                  c.loader == LoaderPlace::DecoyBeside);
    }
}

// The full path of the program's own folder, where no loader is.
const std::string kNotLoaded = "cannot load ";

INSTANTIATE_TEST_SUITE_P(
    RealProgram, ProductWithoutRuntime,
    ::testing::Values(
        StartFailureCase{
            "RuntimeMissingFrench", LoaderPlace::RealBeside, "",
            kFrenchBefore +
                L"le composant Microsoft Edge WebView2 n'est pas install\u00E9 sur cet ordinateur" +
                kFrenchAfter,
            L"", "the Microsoft Edge WebView2 runtime is not installed: "},
        StartFailureCase{
            "RuntimeMissingEnglish", LoaderPlace::RealBeside, "en",
            L"Orvanta cannot show its interface: the Microsoft Edge WebView2 component is not "
            L"installed on this computer. Install \"Microsoft Edge WebView2 Runtime\", then start "
            L"Orvanta again.",
            L"", "the Microsoft Edge WebView2 runtime is not installed: "},
        StartFailureCase{
            "EngineErrorInPlaceOfTheReason", LoaderPlace::DecoyBeside, "",
            kFrenchBefore + system_text(E_ACCESSDENIED) + kFrenchAfter, L"",
            "the WebView2 environment could not be created: " + narrow(system_text(E_ACCESSDENIED))},
        StartFailureCase{"LoaderInTheCurrentFolderIsNotLoaded", LoaderPlace::DecoyInCurrentFolder, "",
                         kFrenchBefore, L"cannot load ", kNotLoaded},
        StartFailureCase{"LoaderOnPathIsNotLoaded", LoaderPlace::DecoyOnPath, "", kFrenchBefore,
                         L"cannot load ", kNotLoaded}),
    [](const auto& info) { return std::string(info.param.name); });

fs::path standin_loader() { return resource(L"standin") / L"WebView2Loader.dll"; }

// The journal's lines of one window's view (the stand-in names each line's window), without the
// window's name.
std::vector<std::string> lines_of_window(const fs::path& journal, HWND window) {
    char tag[40];
    std::snprintf(tag, sizeof tag, "[%016llX] ", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    std::vector<std::string> found;
    for (const std::string& line : lines_of(journal))
        if (line.starts_with(tag)) found.push_back(line.substr(std::strlen(tag)));
    return found;
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
}

// The status texts the splash page was handed, in order, read from the delivery scripts run.
std::vector<std::string> statuses_in(const std::vector<std::string>& lines) {
    static const std::regex delivery(R"(^ExecuteScript .*__orvantaDeliver\("[0-9a-f]+", (".*")\);$)");
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        std::smatch match;
        if (!std::regex_match(line, match, delivery)) continue;
        const auto message = nlohmann::json::parse(nlohmann::json::parse(match[1].str()).get<std::string>());
        if (message["event"] == "loading-status") found.push_back(message["payload"]);
    }
    return found;
}

// The product, its WebView2 view on the stand-in engine (as WebView2Loader.dll beside it), with a
// stand-in server: the splash page gets its statuses, the interface is loaded in the main window,
// which is then shown and focused, and the splash window's view closed.
TEST(ProductWithStandInEngine, SplashStatusesThenTheInterfaceInTheMainWindowShownAndFocused) {
    TempFolder journal_folder(L"-standin-journal");
    const fs::path journal = journal_folder.path() / L"journal.txt";
    ScopedVariable journal_variable(L"ORVANTA_STANDIN_JOURNAL", journal.native());
    ProgramOptions options;
    options.program = product();
    options.with_server = true;
    options.beside.push_back(standin_loader());
    Program program(options);

    ProgramWindows windows;
    ASSERT_TRUE(wait_until(
        [&] {
            windows = windows_of(program.id());
            return windows.splash != nullptr && windows.main != nullptr && ::IsWindowVisible(windows.splash);
        },
        kProgramDeadline))
        << "no splash window; standard error: "
        << (lines_of(program.err()).empty() ? std::string() : lines_of(program.err()).front());
    ASSERT_TRUE(wait_until([&] { return statuses_in(lines_of_window(journal, windows.splash)).size() >= 2; },
                           kProgramDeadline))
        << "the splash page got no statuses";
    EXPECT_FALSE(::IsWindowVisible(windows.main));

    // The server answers its health check once it has started (a port taken before would be
    // another program's).
    ASSERT_TRUE(wait_until([&] { return platform::path_exists(program.server_folder() / L"probe-report.txt"); },
                           kProgramDeadline))
        << "the server was not started";
    LoopbackServer server(response_with_status(200), 8001);
    ASSERT_TRUE(
        wait_until([&] { return ::IsWindowVisible(windows.main) && !::IsWindow(windows.splash); }, kProgramDeadline))
        << "no hand-over";
    // The focus comes after the showing, from the shell's queue.
    EXPECT_TRUE(wait_until(
        [&] { return has_line_starting(lines_of_window(journal, windows.main), "MoveFocus programmatic"); },
        kProgramDeadline))
        << "the main window's view was not focused";
    EXPECT_EQ(::GetForegroundWindow(), windows.main);

    const std::vector<std::string> splash = lines_of_window(journal, windows.splash);
    EXPECT_TRUE(has_line_starting(splash, "Navigate orvanta://app/splash.html")) << lines_of(journal).size();
    const std::vector<std::string> statuses = statuses_in(splash);
    EXPECT_EQ(std::vector<std::string>(statuses.begin(), statuses.begin() + 2),
              (std::vector<std::string>{"Initialisation d'Orvanta...", "D\xC3\xA9marrage du serveur..."}));
    EXPECT_EQ(statuses.back(), "Chargement de l'interface...");
    EXPECT_TRUE(wait_until([&] { return lines_of_window(journal, windows.splash).back() == "Close"; }, kProgramDeadline))
        << "the splash window's view was not closed";

    const std::vector<std::string> main = lines_of_window(journal, windows.main);
    EXPECT_TRUE(has_line_starting(main, "ExecuteScript window.location.replace('http://localhost:8001')"));

    ASSERT_TRUE(::PostMessageW(windows.main, WM_CLOSE, 0, 0));
    EXPECT_EQ(program.wait_for_exit(), std::optional<DWORD>(0));
    EXPECT_FALSE(process_named_is_running(kServerName));
}

}  // namespace
}  // namespace orvanta::wintest
