// SPDX-License-Identifier: MIT
// Child processes on Windows: environment block, working folder, arguments, inherited standard
// handles, termination, taskkill by image name, start errors, the running executable.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "support.hpp"

// After windows.h (through support.hpp), which defines the types it uses.
#include <shellapi.h>

namespace orvanta::wintest {
namespace {

using platform::win32::narrow;
using platform::win32::UniqueHandle;
using platform::win32::widen;

// Tests compare the child's whole list of values with this one string, so a missing, changed or
// second copy of the variable fails them alike.
const std::string token = "Vq3kZ8_pL0xYt2RmN7cJ4hWs9eDfGbA1uI6oK5nQzE-";  // 43 characters, as a run's token

// Runs the probe's report with `settings` (program and first arguments filled in here) and
// returns what it saw.
std::optional<ProbeReport> run_probe(platform::LaunchSettings settings, const fs::path& report_file) {
    // The settings come by value, so filling in the program here leaves the caller's copy as it
    // was.
    settings.program = resource(L"windows_probe.exe");
    // Put in front because the probe reads its mode and file from the first two places and reports
    // what follows, so report->arguments holds just the caller's own arguments.
    settings.arguments.insert(settings.arguments.begin(), {"report", platform::path_to_utf8(report_file)});
    Result<platform::ChildProcess> child = platform::start_process(settings);
    // The ASSERT macros return void and cannot be used in a function that returns a value. The
    // failure is recorded here, and the empty result stops the caller at its own
    // ASSERT_TRUE(report).
    EXPECT_TRUE(child.ok()) << child.error();
    if (!child) return std::nullopt;
    // The probe writes its file before it ends, so the file is complete once the exit is seen.
    // Exit code 2 would mean that the file could not be written.
    EXPECT_EQ(wait_for_exit(child.value()), std::optional<DWORD>(0));
    return read_probe_report(report_file);
}

TEST(WindowsProcess, ChildSeesTheTokenOnceAndItsWorkingFolder) {
    TempFolder folder(L"-backend \u00E9t\u00E9");
    ScopedVariable marker(L"ORVANTA_TEST_INHERITED", L"h\u00E9rit\u00E9");
    platform::LaunchSettings settings;
    settings.working_directory = folder.path();
    settings.extra_environment = {{"ORVANTA_SECURITY_TOKEN", token}};
    const std::optional<ProbeReport> report = run_probe(settings, folder.path() / L"report.txt");
    ASSERT_TRUE(report);
    EXPECT_EQ(values_named(*report, "ORVANTA_SECURITY_TOKEN"), std::vector<std::string>{token});
    EXPECT_EQ(values_named(*report, "ORVANTA_TEST_INHERITED"), std::vector<std::string>{"h\xC3\xA9rit\xC3\xA9"});
    EXPECT_EQ(report->working_directory, platform::path_to_utf8(folder.path()));
    // The probe leaves out its mode and file name, so a caller that passes no arguments sees none.
    EXPECT_TRUE(report->arguments.empty());
}

TEST(WindowsProcess, AnInheritedTokenIsReplacedWhateverItsCase) {
    // Windows treats names that differ only in case as one variable, so each spelling must give
    // way to the new token instead of standing beside it.
    for (const wchar_t* inherited_name : {L"ORVANTA_SECURITY_TOKEN", L"orvanta_security_token", L"Orvanta_Security_Token"}) {
        SCOPED_TRACE(narrow(inherited_name));
        TempFolder folder;
        ScopedVariable inherited(inherited_name, L"stale-token-from-the-parent");
        platform::LaunchSettings settings;
        settings.extra_environment = {{"ORVANTA_SECURITY_TOKEN", token}};
        const std::optional<ProbeReport> report = run_probe(settings, folder.path() / L"report.txt");
        ASSERT_TRUE(report);
        EXPECT_EQ(values_named(*report, "ORVANTA_SECURITY_TOKEN"), std::vector<std::string>{token});
    }
}

TEST(WindowsProcess, WithoutExtraVariablesTheEnvironmentIsInheritedAsIs) {
    TempFolder folder;
    ScopedVariable marker(L"ORVANTA_TEST_INHERITED", L"yes");
    const std::optional<ProbeReport> report = run_probe({}, folder.path() / L"report.txt");
    ASSERT_TRUE(report);
    EXPECT_EQ(values_named(*report, "ORVANTA_TEST_INHERITED"), std::vector<std::string>{"yes"});
    // This holds only while the test itself runs without the variable, since the child gets the
    // environment unchanged.
    EXPECT_TRUE(values_named(*report, "ORVANTA_SECURITY_TOKEN").empty());
}

// Calls the block builder directly, so order and replacement are checked without starting a
// process and without the machine's own variables.
TEST(WindowsProcess, EnvironmentBlockIsSortedWithoutRegardToCase) {
    using Entries = std::vector<std::wstring>;
    using Extra = std::vector<std::pair<std::wstring, std::wstring>>;
    struct Case {
        Entries inherited;
        Extra extra;
        Entries expected;
    };
    // An extra variable replaces an inherited one whatever its case and brings its own spelling.
    // An empty value stays as "NAME=" and does not remove the variable. Entries such as
    // "=C:=C:\work", whose name begins with '=', are kept and come first. In the third case "a=1"
    // precedes "B=2", though by plain character code 'B' (0x42) is lower than 'a' (0x61).
    const Case cases[] = {
        {{}, {{L"ORVANTA_SECURITY_TOKEN", L"t"}}, {L"ORVANTA_SECURITY_TOKEN=t"}},
        {{L"Path=C:\\Windows", L"=C:=C:\\work", L"APPDATA=C:\\a", L"zeta=1"},
         {{L"ORVANTA_SECURITY_TOKEN", L"t"}},
         {L"=C:=C:\\work", L"APPDATA=C:\\a", L"ORVANTA_SECURITY_TOKEN=t", L"Path=C:\\Windows", L"zeta=1"}},
        {{L"orvanta_security_token=old", L"B=2", L"a=1"},
         {{L"ORVANTA_SECURITY_TOKEN", L"new"}},
         {L"a=1", L"B=2", L"ORVANTA_SECURITY_TOKEN=new"}},
        {{L"ORVANTA_SECURITY_TOKEN=old"}, {{L"ORVANTA_SECURITY_TOKEN", L""}}, {L"ORVANTA_SECURITY_TOKEN="}},
        // '_' sorts after the letters when compared in upper case, as Windows does.
        {{L"AB=1", L"A_B=2"}, {{L"X", L"v=with=equals"}}, {L"AB=1", L"A_B=2", L"X=v=with=equals"}},
    };
    for (const Case& c : cases) {
        Result<std::wstring> block = platform::win32::build_environment_block(c.inherited, c.extra);
        ASSERT_TRUE(block.ok()) << block.error();
        // Each entry ends with a NUL and one more NUL ends the block: "a=1" and "B=2" become
        // "a=1\0B=2\0\0".
        std::wstring expected;
        for (const std::wstring& entry : c.expected) expected += entry + L'\0';
        expected += L'\0';
        EXPECT_EQ(narrow(block.value()), narrow(expected));
    }
}

TEST(WindowsProcess, EnvironmentBlockRejectsImpossibleNames) {
    // An empty name, a name with '=' inside or in front, and a name with a NUL. "=C:" is refused
    // here as an added name, though an inherited entry of that kind is kept. The length 3 is
    // needed for the last one, as the literal alone would end at the NUL and leave the valid name
    // "A".
    for (const std::wstring& name : {std::wstring(), std::wstring(L"A=B"), std::wstring(L"=C:"), std::wstring(L"A\0B", 3)}) {
        Result<std::wstring> block = platform::win32::build_environment_block({}, {{name, L"v"}});
        ASSERT_FALSE(block.ok());
        EXPECT_TRUE(has_os_error_form(block.error(), ERROR_INVALID_PARAMETER)) << block.error();
    }
    // A NUL in the value would end the entry early: "A=v" would be followed by "w" as an entry of
    // its own.
    EXPECT_FALSE(platform::win32::build_environment_block({}, {{L"A", std::wstring(L"v\0w", 3)}}).ok());
}

// Arguments that the quoting must carry through CommandLineToArgvW unchanged.
const std::vector<std::wstring> awkward_arguments = {
    L"plain",
    L"",
    L"two words",
    L"tab\there",
    L"quote\"inside",
    L"\"",
    L"trailing\\",
    L"trailing space \\",
    L"\\\\server\\share\\",
    L"back\\\\\"quote",
    L"a\\\\b c",
    L"\\\"",
    L"C:\\Program Files\\Orvanta\\orvanta.exe",
    L"r\u00E9sum\u00E9 \u65E5\u672C \U0001F30D",
    L"/F",
};

// Checks the quoting against the system's own parser, with no process in between, so a failure
// here points to build_command_line alone.
TEST(WindowsProcess, CommandLineQuotingSurvivesTheWindowsParser) {
    const std::wstring command_line =
        platform::win32::build_command_line(L"C:\\Program Files\\Orvanta\\orvanta.exe", awkward_arguments);
    int count = 0;
    wchar_t** parsed = ::CommandLineToArgvW(command_line.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    // Copied before LocalFree, because the array and the strings it points to are one block that
    // is freed together.
    std::vector<std::wstring> arguments(parsed, parsed + count);
    ::LocalFree(parsed);
    // One more than the list, for the program name in front. This must stop the test on a
    // mismatch, since the loop below indexes by the length of the list.
    ASSERT_EQ(arguments.size(), awkward_arguments.size() + 1);
    // The parser reads the program name by a simpler rule than the rest: quotes enclose it and
    // backslashes have no special meaning there.
    EXPECT_EQ(arguments[0], L"C:\\Program Files\\Orvanta\\orvanta.exe");
    for (std::size_t i = 0; i < awkward_arguments.size(); ++i)
        EXPECT_EQ(narrow(arguments[i + 1]), narrow(awkward_arguments[i])) << "argument " << i;
}

// The same arguments as above, now through the whole path: UTF-8 settings, a real process start,
// the probe's parser and its report file.
TEST(WindowsProcess, ArgumentsReachTheChildUnchanged) {
    TempFolder folder(L" \u00E9");
    platform::LaunchSettings settings;
    for (const std::wstring& argument : awkward_arguments) settings.arguments.push_back(narrow(argument));
    const std::optional<ProbeReport> report = run_probe(settings, folder.path() / L"report.txt");
    ASSERT_TRUE(report);
    std::vector<std::string> expected;
    for (const std::wstring& argument : awkward_arguments) expected.push_back(narrow(argument));
    EXPECT_EQ(report->arguments, expected);
}

TEST(WindowsProcess, DetachedStartPassesArgumentsAndKeepsTheFolder) {
    TempFolder folder(L"-relaunch \u00E9");
    const fs::path report_file = folder.path() / L"report.txt";
    std::vector<std::string> arguments = {"report", platform::path_to_utf8(report_file)};
    for (const std::wstring& argument : awkward_arguments) arguments.push_back(narrow(argument));
    // Only success or failure is looked at here, with no process to wait for, so the report file
    // is the sign that the program ran.
    ASSERT_TRUE(platform::start_detached(resource(L"windows_probe.exe"), arguments).ok());
    // Waiting for the file to exist is enough, since the probe writes it atomically and it never
    // appears half written.
    ASSERT_TRUE(wait_until([&] { return platform::path_exists(report_file); }));
    const std::optional<ProbeReport> report = read_probe_report(report_file);
    ASSERT_TRUE(report);
    // The first two entries, the mode and the file name, are not part of what the probe reports.
    EXPECT_EQ(report->arguments, std::vector<std::string>(arguments.begin() + 2, arguments.end()));
    // No working folder was given, so the child must report the folder this test runs in.
    wchar_t here[MAX_PATH];
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, here);
    EXPECT_EQ(report->working_directory, narrow(std::wstring_view(here, length)));
}

// Runs the probe with `arguments` and its standard output on a pipe; what it wrote, and its exit code.
std::pair<std::string, std::optional<DWORD>> run_probe_capturing(const std::vector<std::string>& arguments) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    // Null security attributes make both ends non-inheritable, so the child gets the write end
    // only if the start itself passes the standard handles on.
    EXPECT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    UniqueHandle reader(read_end);
    UniqueHandle writer(write_end);
    // The settings name no output handle, so the pipe is set as this process's own standard output
    // just for the start and the old handle is put back right after it.
    const HANDLE previous = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, writer.get());
    platform::LaunchSettings settings;
    settings.program = resource(L"windows_probe.exe");
    settings.arguments = arguments;
    Result<platform::ChildProcess> child = platform::start_process(settings);
    ::SetStdHandle(STD_OUTPUT_HANDLE, previous);
    // Must come before the read loop: ReadFile reports the end of a pipe only when every write
    // handle is closed, so with this one open the loop would wait forever.
    writer.reset();
    EXPECT_TRUE(child.ok()) << child.error();
    // The empty pair carries no exit code, so a caller's comparison with an expected code fails
    // too.
    if (!child) return {};
    std::string captured;
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) captured.append(buffer, got);
    // Waits only after the pipe is drained. A child that blocks on a full pipe cannot end, so
    // waiting first could hang.
    return {captured, wait_for_exit(child.value())};
}

TEST(WindowsProcess, ChildInheritsTheStandardHandles) {
    const auto [output, exit_code] = run_probe_capturing({"echo", "[FastAPI] pr\xC3\xAAt \xE2\x9C\x85"});
    EXPECT_EQ(exit_code, std::optional<DWORD>(0));
    // The comparison is byte for byte: the accented letter and the symbol must stay UTF-8, and the
    // line break must stay a single \n.
    EXPECT_EQ(output, "[FastAPI] pr\xC3\xAAt \xE2\x9C\x85\n");
}

TEST(WindowsProcess, ExitNowEndsWithTheStatusAndRunsNothingElse) {
    // Both a success and a failure status, so a fixed exit code in exit_now would not pass.
    for (const int status : {0, 3}) {
        const auto [output, exit_code] = run_probe_capturing({"exit-now", std::to_string(status)});
        EXPECT_EQ(exit_code, std::optional<DWORD>(status));
        // The probe has registered its handler and armed its destructor before it writes this
        // line, so an ordinary exit would add two more lines.
        EXPECT_EQ(output, "ending\n") << "no exit handler, no static destructor";
    }
}

TEST(WindowsProcess, StartErrorsAreSystemErrorTexts) {
    TempFolder folder;
    // This file exists, so the start has to fail on its content and not on finding it.
    write_bytes(folder.path() / L"not-a-program.exe", "this is text, not a program");
    fs::create_directories(folder.path() / L"orvanta_backend-x86_64-pc-windows-msvc.exe");
    struct Case {
        const char* name;
        fs::path program;
        fs::path working_directory;
        std::optional<int> code;  // nullopt: the form alone (Windows and Wine differ)
    };
    const Case cases[] = {
        {"missing program", folder.path() / L"absent.exe", {}, ERROR_FILE_NOT_FOUND},
        {"a folder bearing the server's name", folder.path() / L"orvanta_backend-x86_64-pc-windows-msvc.exe", {},
         std::nullopt},
        {"not a program", folder.path() / L"not-a-program.exe", {}, std::nullopt},
        {"missing working folder", resource(L"windows_probe.exe"), folder.path() / L"absent", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LaunchSettings settings;
        settings.program = c.program;
        settings.working_directory = c.working_directory;
        settings.extra_environment = {{"ORVANTA_SECURITY_TOKEN", token}};
        Result<platform::ChildProcess> child = platform::start_process(settings);
        ASSERT_FALSE(child.ok());
        // Where a code is given, the text must carry that very code; otherwise only its form is
        // checked.
        EXPECT_TRUE(c.code ? has_os_error_form(child.error(), *c.code) : has_os_error_form(child.error()))
            << child.error();
    }
}

TEST(WindowsProcess, NulInsideAPathOrArgumentIsRefused) {
    const fs::path probe = resource(L"windows_probe.exe");
    // The length 2 keeps the NUL. Read only up to that NUL, the path is the real probe, so a start
    // that did not look for it would succeed and fail this test.
    const fs::path cut_program = fs::path(probe.native() + std::wstring(L"\0x", 2));
    platform::LaunchSettings settings;
    settings.program = cut_program;
    EXPECT_FALSE(platform::start_process(settings).ok());
    // Back to the valid program, so that the argument is the only reason left to refuse. Cut at
    // its NUL it would read "0", which the probe accepts as an exit code.
    settings.program = probe;
    settings.arguments = {"exit", std::string("0\0", 2)};
    EXPECT_FALSE(platform::start_process(settings).ok());
    EXPECT_FALSE(platform::start_detached(probe, {std::string("a\0b", 3)}).ok());
    EXPECT_FALSE(platform::start_detached(cut_program, {}).ok());
}

TEST(WindowsProcess, TerminateGivesExitCodeOne) {
    platform::LaunchSettings settings;
    settings.program = resource(L"windows_sleeper.exe");
    Result<platform::ChildProcess> child = platform::start_process(settings);
    ASSERT_TRUE(child.ok()) << child.error();
    // The program must still be running here, or the exit code below would not come from the
    // termination.
    EXPECT_FALSE(has_ended(child.value()));
    platform::terminate_and_wait(child.value());
    EXPECT_TRUE(has_ended(child.value()));
    EXPECT_EQ(wait_for_exit(child.value()), std::optional<DWORD>(1));
}

TEST(WindowsProcess, TerminatingAnEndedProcessKeepsItsExitCode) {
    platform::LaunchSettings settings;
    settings.program = resource(L"windows_probe.exe");
    settings.arguments = {"exit", "7"};
    Result<platform::ChildProcess> child = platform::start_process(settings);
    ASSERT_TRUE(child.ok()) << child.error();
    // The end must be certain before the next call, or the 7 could be lost to a real termination.
    ASSERT_EQ(wait_for_exit(child.value()), std::optional<DWORD>(7));
    platform::terminate_and_wait(child.value());
    // A termination that took effect would have left 1, as the test above shows.
    EXPECT_EQ(wait_for_exit(child.value()), std::optional<DWORD>(7));
    // A default-made ChildProcess stands for no process, and the call must simply return.
    platform::ChildProcess empty;
    platform::terminate_and_wait(empty);  // nothing to end
}

// A copy of the sleeper under an image name that no other test uses.
fs::path sleeper_named(const TempFolder& folder, const std::wstring& stem) {
    // The process id keeps test runs side by side apart and the counter keeps copies within one
    // run apart. The third copy made by process 1234 from the stem "orvanta-victim" is
    // "orvanta-victim-1234-2.exe". Unique names matter because a kill by image name reaches
    // processes outside this test too.
    static std::atomic<unsigned> counter{0};
    const fs::path copy = folder.path() / (stem + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                           std::to_wstring(counter++) + L".exe");
    fs::copy_file(resource(L"windows_sleeper.exe"), copy);
    return copy;
}

platform::ChildProcess start_sleeper(const fs::path& program) {
    platform::LaunchSettings settings;
    settings.program = program;
    Result<platform::ChildProcess> child = platform::start_process(settings);
    EXPECT_TRUE(child.ok()) << child.error();
    // On a failed start the caller gets an empty ChildProcess, with the failure already recorded
    // above.
    return child ? std::move(child).value() : platform::ChildProcess();
}

TEST(WindowsProcess, KillByImageNameEndsEveryProcessOfThatNameOnly) {
    // The second name has a space and accented letters, so the quoting and encoding of the name
    // are tested as well.
    for (const std::wstring stem : {L"orvanta-victim", L"orvanta victim \u00E9t\u00E9"}) {
        SCOPED_TRACE(narrow(stem));
        TempFolder folder;
        const fs::path victim = sleeper_named(folder, stem);
        const fs::path bystander = sleeper_named(folder, L"orvanta-bystander");
        // A second copy of the victim's image elsewhere: selected by name, not by path.
        TempFolder elsewhere;
        // The same file name has to lie in a second folder, as one folder cannot hold it twice.
        const fs::path victim_twin = elsewhere.path() / victim.filename();
        fs::copy_file(victim, victim_twin);

        // Two processes from one file and one from its twin: ending just the first match, or
        // matching by full path, would leave one running.
        std::vector<platform::ChildProcess> victims;
        victims.push_back(start_sleeper(victim));
        victims.push_back(start_sleeper(victim));
        victims.push_back(start_sleeper(victim_twin));
        platform::ChildProcess spared = start_sleeper(bystander);

        platform::kill_by_image_name(platform::path_to_utf8(victim.filename()));

        for (const platform::ChildProcess& process : victims) EXPECT_TRUE(wait_for_exit(process).has_value());
        EXPECT_FALSE(has_ended(spared));
        // The kill spared this one, so it has to be ended here. Windows does not delete the file
        // of a running program, and this one lies in the temporary folder.
        platform::terminate_and_wait(spared);
    }
}

TEST(WindowsProcess, KillByImageNameWithoutAMatchReturns) {
    TempFolder folder;
    platform::ChildProcess spared = start_sleeper(sleeper_named(folder, L"orvanta-bystander"));
    platform::kill_by_image_name("orvanta-nobody-runs-this.exe");
    // Shows that a name without a match does not fall back to ending something else.
    EXPECT_FALSE(has_ended(spared));
    platform::terminate_and_wait(spared);
}

TEST(WindowsProcess, TaskkillOutputNeverReachesOurStreams) {
    TempFolder folder;
    const fs::path victim = sleeper_named(folder, L"orvanta-victim");
    platform::ChildProcess process = start_sleeper(victim);
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    UniqueHandle reader(read_end);
    UniqueHandle writer(write_end);
    // Both streams go to one pipe, because success and error messages may take different ones.
    const HANDLE previous_output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE previous_error = ::GetStdHandle(STD_ERROR_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, writer.get());
    ::SetStdHandle(STD_ERROR_HANDLE, writer.get());
    platform::kill_by_image_name(platform::path_to_utf8(victim.filename()));  // "SUCCESS: ..."
    platform::kill_by_image_name("orvanta-nobody-runs-this.exe");              // "ERROR: ..."
    ::SetStdHandle(STD_OUTPUT_HANDLE, previous_output);
    ::SetStdHandle(STD_ERROR_HANDLE, previous_error);
    // As this was the last write end held here, the loop below ends at once unless some other
    // process still holds one.
    writer.reset();
    std::string captured;
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) captured.append(buffer, got);
    EXPECT_EQ(captured, "");
    // Shows that the kill really took place, so the empty capture does not just mean that nothing
    // ran.
    EXPECT_TRUE(wait_for_exit(process).has_value());
}

TEST(WindowsProcess, CurrentExecutableIsThisTest) {
    const std::optional<fs::path> self = platform::current_executable();
    ASSERT_TRUE(self);
    // Tied to the name of the test program: renaming that program means changing this line.
    EXPECT_EQ(self->filename(), fs::path(L"windows_platform_tests.exe"));
    EXPECT_TRUE(self->is_absolute());
    EXPECT_TRUE(platform::path_exists(*self));
}

}  // namespace
}  // namespace orvanta::wintest
