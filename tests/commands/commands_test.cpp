// SPDX-License-Identifier: MIT
// Every page command, in-process, against real files in a temporary folder: the answer, the
// exact log lines and what is left on disk.
#include <functional>
#include <optional>

#include "command_fixture.hpp"
#include "settings/config.hpp"

namespace orvanta::commands {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Both prefixes open the second log line of a command, under its "[Command]" line. The log is
// compared as a whole string, so the two leading spaces and the one after the sign count.
const std::string kCheck = "  \u2705 ";
const std::string kCross = "  \u274C ";

// Counts only the direct entries of the folder, not what lies inside its subfolders. Checks use it
// to show that a write left no temporary file beside its target.
std::size_t entries_in(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

// Both helpers build the expected Outcome in the type that CommandFixture::run returns, so the two
// can be compared part by part. Passing nullptr as the value stands for a JSON null answer, which
// a successful write or language change gives.
Outcome answer(json value, std::string log) { return Outcome{std::move(value), std::move(log)}; }
// Wrapping the text in Error is what makes the expected answer a failure rather than a JSON text
// value.
Outcome failure(std::string text, std::string log) { return Outcome{Error{std::move(text)}, std::move(log)}; }

// One row of the table below. The test calls prepare, then expected, then args, runs the command
// and ends with check. These are functions rather than plain values because the table is built
// before any fixture exists, while paths and files depend on the temporary folder of the test that
// is running.
struct CommandCase {
    const char* name;
    std::function<void(CommandFixture&)> prepare;
    std::string command;
    std::function<json(const CommandFixture&)> args;
    std::function<Outcome(const CommandFixture&)> expected;
    std::function<void(const CommandFixture&)> check;  // what must hold on disk afterwards
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in its
// messages; otherwise it would fall back to dumping the bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

const auto kNothing = [](CommandFixture&) {};
const auto kNoCheck = [](const CommandFixture&) {};

// The returned lambda holds its own copies of name and content, because it runs only when the test
// does, long after this call has returned. The other helpers that return lambdas rely on the same
// rule.
auto file_with(std::string name, std::string content) {
    return [name, content](CommandFixture& f) { testkit::write_bytes(f.temp / name, content); };
}
auto path_of(std::string name) {
    return [name](const CommandFixture& f) { return json{{"path", f.at(name)}}; };
}
auto file_holds(std::string name, std::string content) {
    return
        [name, content](const CommandFixture& f) { EXPECT_EQ(testkit::read_bytes(f.temp / name), content); };
}
// The name is relative to the temporary folder. With "appdata", the folder LOCALAPPDATA points to,
// it proves that reading the language does not create the settings folder.
auto absent(std::string name) {
    return [name](const CommandFixture& f) { EXPECT_FALSE(fs::exists(f.temp / name)) << name; };
}

// read_text_file of `bytes`: answered with the same bytes, logged with their count.
CommandCase read_back(const char* name, std::string bytes) {
    // The log gives the size in bytes, not characters: "\xC3\xA9" is a single character but is
    // logged as "File read: 2 bytes". Byte order mark and line ends count too, so the case
    // "\xEF\xBB\xBFone\r\ntwo\r\n" expects 3 + 5 + 5 = 13.
    return {name,
            file_with("a.txt", bytes),
            "read_text_file",
            path_of("a.txt"),
            [bytes](const CommandFixture& f) {
                return answer(bytes, "[Command] read_text_file: " + f.at("a.txt") + "\n" + kCheck +
                                         "File read: " + std::to_string(bytes.size()) + " bytes\n");
            },
            kNoCheck};
}

CommandCase read_not_utf8(const char* name, std::string bytes) {
    // The expected answer does not depend on the bytes: whatever breaks the encoding, the same
    // message comes back and no part of the content is handed over.
    return {name,
            file_with("a.txt", bytes),
            "read_text_file",
            path_of("a.txt"),
            [](const CommandFixture& f) {
                return failure("Failed to read file: stream did not contain valid UTF-8",
                               "[Command] read_text_file: " + f.at("a.txt") + "\n" + kCross +
                                   "Error reading file: stream did not contain valid UTF-8\n");
            },
            kNoCheck};
}

// A path as the log lines show it: a NUL (the only control character these cases put in a path)
// escaped.
std::string logged(std::string path) {
    // The replacement is the four visible characters \x00, which hold no NUL themselves, so
    // searching again from the same position moves on and the loop ends. The ten characters of
    // kNulPath become thirteen: a.txt\x00.bak.
    for (std::size_t at = path.find('\0'); at != std::string::npos; at = path.find('\0', at))
        path.replace(at, 1, "\\x00");
    return path;
}

// The same reason appears twice, after "Failed to read file: " in the answer and after "Error
// reading file: " in the log. Only the path goes through logged(), which leaves a path without NUL
// as it is.
Outcome read_error(const std::string& path, const std::string& text) {
    return failure("Failed to read file: " + text, "[Command] read_text_file: " + logged(path) + "\n" +
                                                       kCross + "Error reading file: " + text + "\n");
}

// write_text_file of `content` into a.txt (holding `before`, if given): answered null.
CommandCase write_case(const char* name, std::optional<std::string> before, std::string content) {
    // The two branches are lambdas of different types, so one is converted to std::function
    // explicitly to give the conditional a common type. Without `before`, no file exists and the
    // command has to create it.
    return {name,
            before ? std::function<void(CommandFixture&)>(file_with("a.txt", *before)) : kNothing,
            "write_text_file",
            [content](const CommandFixture& f) {
                return json{{"path", f.at("a.txt")}, {"content", content}};
            },
            [content](const CommandFixture& f) {
                // The count is that of the new content, whatever the file held before:
                // "\xC3\xA9\r\nx" gives 2 + 2 + 1 = 5 bytes. Replacing 1000 bytes by "new" logs 3,
                // and the check on the file would show any old bytes left after them.
                return answer(nullptr, "[Command] write_text_file: " + f.at("a.txt") + " (" +
                                           std::to_string(content.size()) + " bytes)\n" + kCheck +
                                           "File written successfully\n");
            },
            file_holds("a.txt", content)};
}

// `bytes` is the size of the content that was asked for, not of what reached the disk: the command
// line of the log carries it even when nothing could be written, as with "abc" and 3.
Outcome write_error(const std::string& path, std::size_t bytes, const std::string& text) {
    return failure("Failed to write file: " + text, "[Command] write_text_file: " + logged(path) + " (" +
                                                        std::to_string(bytes) + " bytes)\n" + kCross +
                                                        "Error writing file: " + text + "\n");
}

// A call refused before the command runs: nothing logged, nothing written.
CommandCase refused(const char* name, std::string command, json args, std::string text) {
    return {name,
            kNothing,
            command,
            [args](const CommandFixture&) { return args; },
            [text](const CommandFixture&) { return failure(text, ""); },
            [](const CommandFixture& f) {
                EXPECT_FALSE(fs::exists(f.temp / "a.txt"));
                // The fixture names this folder but does not create it, so finding it would mean
                // that a refused set_app_language had still gone on to save.
                EXPECT_FALSE(fs::exists(f.app_data));
            }};
}

CommandCase wrong_language_type(const char* name, json value, std::string description) {
    // The description names the JSON type and, for booleans and numbers, the value in backticks:
    // -3 becomes "integer `-3`". Null, arrays and objects are named by type alone.
    return refused(name, "set_app_language", json{{"language", value}},
                   "invalid args `language` for command `set_app_language`: invalid type: " + description +
                       ", expected a string");
}

// Uses the program's own encoder, so the cases here check which language is stored and do not
// depend on the layout of the settings file.
std::string config_text(const std::string& language) { return settings::encode_config({language}); }

// Puts a saved language in place before the command runs. The parent folders are made first
// because the fixture leaves them uncreated.
auto config_with(std::string language) {
    return [language](CommandFixture& f) {
        fs::create_directories(f.config_file().parent_path());
        testkit::write_bytes(f.config_file(), config_text(language));
    };
}
// Serves the get cases as well, where it shows that reading the language leaves the file as it
// was.
auto config_holds(std::string language) {
    return [language](const CommandFixture& f) {
        EXPECT_EQ(testkit::read_bytes(f.config_file()), config_text(language));
    };
}

// `shown`: the language as the log lines show it, when not as it came.
CommandCase set_language(const char* name, std::function<void(CommandFixture&)> prepare, std::string language,
                         std::string load_line, std::optional<std::string> shown = std::nullopt) {
    // The log lines use this form while the file must hold `language` unescaped, so the two are
    // kept apart. Inside this function the name hides the helper logged() above.
    const std::string logged = shown.value_or(language);
    return {name,
            std::move(prepare),
            "set_app_language",
            [language](const CommandFixture&) {
                return json{{"language", language}};
            },
            [logged, load_line](const CommandFixture&) {
                // The load line sits between the other two because the command reads the current
                // settings before it saves. With "en" saved and "fr" requested, the log says
                // "Loaded language: en" and then "Saved language: fr".
                return answer(nullptr, "[Command] set_app_language: " + logged + "\n" + load_line +
                                           "[Config] Saved language: " + logged + "\n");
            },
            config_holds(language)};
}

// A language whose log lines could pass for others, or drive the terminal showing the log.
const std::string kForgingLanguage =
    "fr\n[Config] Saved language: en\r\x1b[2J\xC2\x9B"
    "31m";
const std::string kForgingLanguageShown = "fr\\x0a[Config] Saved language: en\\x0d\\x1b[2J\\u009b31m";

// Logged when there is no settings file to load. It has to be defined above kCases, which copies
// it while being initialised; objects in one file are initialised from top to bottom.
const std::string kDefaultLine = "[Config] Using default config (fr)\n";

// The explicit length, 5 + 1 + 4 = 10, keeps the NUL and what follows; built from the literal
// alone, the string would end at "a.txt". The cases using it put a real a.txt in the folder, so a
// command that cut the path at the NUL would read or overwrite that file and be noticed.
const std::string kNulPath = std::string("a.txt\0.bak", 10);

// Factories build the cases that share a pattern, and braces spell out the rest in the field order
// of CommandCase. Each name becomes part of a test name, so it must be unique and hold only
// letters, digits and underscores.
const CommandCase kCases[] = {
    // read_text_file
    read_back("ReadText", "hello\nworld"),
    read_back("ReadCountsUtf8Bytes", "\xC3\xA9"),
    read_back("ReadEmptyFile", ""),
    read_back("ReadKeepsByteOrderMarkAndCrLf", "\xEF\xBB\xBFone\r\ntwo\r\n"),
    read_back("ReadFourByteCharacters", "\xF0\x9F\x94\xAC Orvanta"),
    {"ReadIgnoresOtherArguments", file_with("a.txt", "x"), "read_text_file",
     [](const CommandFixture& f) {
         return json{{"path", f.at("a.txt")}, {"encoding", 5}};
     },
     [](const CommandFixture& f) {
         return answer("x",
                       "[Command] read_text_file: " + f.at("a.txt") + "\n" + kCheck + "File read: 1 bytes\n");
     },
     kNoCheck},
    {"ReadMissingFile", kNothing, "read_text_file", path_of("missing.txt"),
     [](const CommandFixture& f) {
         // Error number and wording differ between systems, so both are looked up when the test
         // runs rather than written out here.
         return read_error(f.at("missing.txt"), error_text(testkit::error_codes().file_not_found));
     },
     kNoCheck},
    {"ReadFolder", [](CommandFixture& f) { fs::create_directories(f.temp / "folder"); }, "read_text_file",
     path_of("folder"),
     [](const CommandFixture& f) {
         return read_error(f.at("folder"), error_text(testkit::error_codes().is_a_directory));
     },
     kNoCheck},
    read_not_utf8("ReadLatin1", "caf\xE9"),
    read_not_utf8("ReadOverlongForm", "\xC0\xAF"),
    read_not_utf8("ReadEncodedSurrogate", "\xED\xA0\x80"),
    read_not_utf8("ReadTruncatedSequence", "ab\xE2\x82"),
    read_not_utf8("ReadAboveUnicode", "\xF4\x90\x80\x80"),
    read_not_utf8("ReadStrayContinuation", "a\x80z"),
    {"ReadNulInPath", file_with("a.txt", "secret"), "read_text_file",
     [](const CommandFixture& f) {
         return json{{"path", f.at(kNulPath)}};
     },
     [](const CommandFixture& f) { return read_error(f.at(kNulPath), "path contains a NUL character"); },
     kNoCheck},

    // write_text_file
    write_case("WriteCreatesFile", std::nullopt, "\xC3\xA9\r\nx"),
    write_case("WriteReplacesWholeContent", std::string(1000, 'o'), "new"),
    write_case("WriteEmptyContent", "old", ""),
    write_case("WriteKeepsByteOrderMark", std::nullopt, "\xEF\xBB\xBFtext\r\n"),
    {"WriteIntoMissingFolder", kNothing, "write_text_file",
     [](const CommandFixture& f) {
         return json{{"path", f.at("missing/a.txt")}, {"content", "abc"}};
     },
     [](const CommandFixture& f) {
         // A different code from the one for a missing file: Windows numbers a missing folder and
         // a missing file separately, while POSIX systems answer both with the same error.
         return write_error(f.at("missing/a.txt"), 3, error_text(testkit::error_codes().path_not_found));
     },
     absent("missing")},
    {"WriteOverFolder", [](CommandFixture& f) { fs::create_directories(f.temp / "folder" / "inside"); },
     "write_text_file",
     [](const CommandFixture& f) {
         return json{{"path", f.at("folder")}, {"content", "abc"}};
     },
     [](const CommandFixture& f) {
         return write_error(f.at("folder"), 3, error_text(testkit::error_codes().is_a_directory));
     },
     [](const CommandFixture& f) {
         // The nested folder shows that the target was not removed or replaced to make room for
         // the file.
         EXPECT_TRUE(fs::is_directory(f.temp / "folder" / "inside"));
         EXPECT_EQ(entries_in(f.temp.path()), 1u);  // no temporary file left behind
     }},
    {"WriteNulInPath", file_with("a.txt", "old"), "write_text_file",
     [](const CommandFixture& f) {
         return json{{"path", f.at(kNulPath)}, {"content", "new"}};
     },
     [](const CommandFixture& f) { return write_error(f.at(kNulPath), 3, "path contains a NUL character"); },
     [](const CommandFixture& f) {
         // A path cut at the NUL would have named this file and left "new" in it.
         EXPECT_EQ(testkit::read_bytes(f.temp / "a.txt"), "old");
         EXPECT_EQ(entries_in(f.temp.path()), 1u);
     }},
    {"WriteIgnoresOtherArguments", kNothing, "write_text_file",
     [](const CommandFixture& f) {
         return json{{"path", f.at("a.txt")}, {"content", "x"}, {"append", true}};
     },
     [](const CommandFixture& f) {
         return answer(nullptr, "[Command] write_text_file: " + f.at("a.txt") + " (1 bytes)\n" + kCheck +
                                    "File written successfully\n");
     },
     file_holds("a.txt", "x")},

    // Arguments: the first absent or mistyped key in table order decides.
    refused("ReadWithoutPath", "read_text_file", json::object(),
            "command read_text_file missing required key path"),
    refused("ReadWithNullArguments", "read_text_file", nullptr,
            "command read_text_file missing required key path"),
    refused("ReadWithArrayArguments", "read_text_file", json::array({"a.txt"}),
            "command read_text_file missing required key path"),
    refused("WriteWithoutContent", "write_text_file", json{{"path", "a.txt"}},
            "command write_text_file missing required key content"),
    refused("WriteWithoutPathOrContent", "write_text_file", json::object(),
            "command write_text_file missing required key path"),
    refused("WriteWithoutPath", "write_text_file", json{{"content", "x"}},
            "command write_text_file missing required key path"),
    refused(
        "WritePathMistypedContentMissing", "write_text_file", json{{"path", 5}},
        "invalid args `path` for command `write_text_file`: invalid type: integer `5`, expected a string"),
    refused(
        "WriteContentMistyped", "write_text_file", json{{"path", "a.txt"}, {"content", 5}},
        "invalid args `content` for command `write_text_file`: invalid type: integer `5`, expected a string"),
    refused("ReadPathMistyped", "read_text_file", json{{"path", json::array({"a", "b"})}},
            "invalid args `path` for command `read_text_file`: invalid type: sequence, expected a string"),
    refused("SetLanguageWithoutLanguage", "set_app_language", json{{"lang", "en"}},
            "command set_app_language missing required key language"),
    wrong_language_type("LanguageNull", nullptr, "null"),
    wrong_language_type("LanguageBoolean", true, "boolean `true`"),
    wrong_language_type("LanguageNegative", -3, "integer `-3`"),
    wrong_language_type("LanguageFloat", 1.5, "floating point `1.5`"),
    wrong_language_type("LanguageArray", json::array(), "sequence"),
    wrong_language_type("LanguageObject", json{{"code", "en"}}, "map"),

    // Names are compared byte for byte.
    refused("UnknownName", "open_file", json{{"path", "a.txt"}}, "command open_file not found"),
    refused("CaseDifferentName", "Read_Text_File", json{{"path", "a.txt"}},
            "command Read_Text_File not found"),
    refused("TrailingSpaceInName", "get_app_language ", json::object(),
            "command get_app_language  not found"),
    refused("EmptyName", "", json::object(), "command  not found"),
    // The name decides before the shape of the arguments does.
    refused("UnknownNameWithNumberArguments", "open_file", 5, "command open_file not found"),
    refused("ReadWithNumberArguments", "read_text_file", 5,
            "command read_text_file missing required key path"),
    refused("WriteWithTextArguments", "write_text_file", "x",
            "command write_text_file missing required key path"),

    // Language
    set_language("SetLanguageOtherCode", kNothing, "de", kDefaultLine),
    set_language("SetLanguageEmptyText", kNothing, "", kDefaultLine),
    set_language("SetLanguageOverSaved", config_with("en"), "fr", "[Config] Loaded language: en\n"),
    set_language("SetLanguageAnyText", kNothing, "x\"y\\z \xC3\xA9", kDefaultLine),
    set_language("SetLanguageWithControlCharactersLogsThemEscaped", kNothing, kForgingLanguage, kDefaultLine,
                 kForgingLanguageShown),
    {"GetLanguageWithControlCharactersLogsThemEscaped", config_with(kForgingLanguage), "get_app_language",
     [](const CommandFixture&) { return json::object(); },
     [](const CommandFixture&) {
         // The page receives the language exactly as saved, control characters included; only the
         // log line is escaped.
         return answer(kForgingLanguage, "[Config] Loaded language: " + kForgingLanguageShown + "\n");
     },
     config_holds(kForgingLanguage)},
    {"SetLanguageWhenFolderCannotBeCreated",
     [](CommandFixture& f) { testkit::write_bytes(f.app_data, "a file in the way"); }, "set_app_language",
     [](const CommandFixture&) {
         return json{{"language", "en"}};
     },
     [](const CommandFixture&) {
         // A plain file stands where the settings folder should be, so no settings load and the
         // default line is logged. Creating the folder then fails, which is why no "Saved
         // language" line follows.
         return failure(
             "Failed to create config directory: " + error_text(testkit::error_codes().blocked_by_file),
             "[Command] set_app_language: en\n" + kDefaultLine);
     },
     [](const CommandFixture& f) { EXPECT_EQ(testkit::read_bytes(f.app_data), "a file in the way"); }},
    {"GetLanguageWithoutFile", kNothing, "get_app_language",
     [](const CommandFixture&) { return json::object(); },
     [](const CommandFixture&) { return answer("fr", kDefaultLine); }, absent("appdata")},
    {"GetLanguageSaved", config_with("de"), "get_app_language", [](const CommandFixture&) { return nullptr; },
     [](const CommandFixture&) { return answer("de", "[Config] Loaded language: de\n"); },
     config_holds("de")},
    {"GetLanguageIgnoresArgumentsOfAnyShape", kNothing, "get_app_language",
     [](const CommandFixture&) {
         return json::array({5, "x"});
     },
     [](const CommandFixture&) { return answer("fr", kDefaultLine); }, absent("appdata")},
    {"GetLanguageIgnoresArguments", kNothing, "get_app_language",
     [](const CommandFixture&) {
         // The same number would be refused as mistyped by set_app_language; get_app_language
         // takes no arguments and does not look at it.
         return json{{"language", 5}};
     },
     [](const CommandFixture&) { return answer("fr", kDefaultLine); }, kNoCheck},
};

class PageCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(PageCommand, AnswersLogsAndLeavesFiles) {
    const CommandCase& c = GetParam();
    // Made afresh for each case, so files and settings from one case cannot reach the next.
    CommandFixture fixture;
    c.prepare(fixture);
    // Worked out from the fixture's paths before the command runs, so it cannot be influenced by
    // what the command does.
    const Outcome expected = c.expected(fixture);
    const Outcome actual = fixture.run(c.command, c.args(fixture));
    if (expected.answer.ok()) {
        // ASSERT leaves the test at once, so value() is not asked of a failed answer. On a
        // mismatch the log and disk checks below are skipped too.
        ASSERT_TRUE(actual.answer.ok()) << actual.answer.error();
        EXPECT_EQ(actual.answer.value(), expected.answer.value());
    } else {
        ASSERT_FALSE(actual.answer.ok()) << actual.answer.value();
        EXPECT_EQ(actual.answer.error(), expected.answer.error());
    }
    // Compared in full, so an extra, missing or reordered line fails the case, as does any logging
    // by a refused call.
    EXPECT_EQ(actual.log, expected.log);
    c.check(fixture);
}

// The last argument names each test after its case instead of its index, as in
// Cases/PageCommand.AnswersLogsAndLeavesFiles/ReadText, so a single case can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Cases, PageCommand, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both calls share one fixture and so one settings folder. The "Loaded" line at the end shows that
// the second call took the code from the saved file and did not fall back to the default.
TEST(LanguageCommands, SetThenGetAnswersTheNewCode) {
    CommandFixture fixture;
    const Outcome set = fixture.run("set_app_language", json{{"language", "de"}});
    ASSERT_TRUE(set.answer.ok()) << set.answer.error();
    EXPECT_EQ(set.answer.value(), nullptr);
    const Outcome get = fixture.run("get_app_language", json::object());
    ASSERT_TRUE(get.answer.ok());
    EXPECT_EQ(get.answer.value(), "de");
    EXPECT_EQ(get.log, "[Config] Loaded language: de\n");
}

TEST(FileCommands, WrittenTextReadsBackUnchanged) {
    CommandFixture fixture;
    // Gathers what a text-mode or re-encoding step would change: a byte order mark, both kinds of
    // line end, a four-byte character, a tab, quotes and a backslash. The literal is split after
    // the mark because the "a" that follows is a hex digit and would join the escape.
    const std::string content =
        "\xEF\xBB\xBF"
        "a\r\nb\n\xF0\x9F\x94\xAC\t\"quoted\" \\ </script>";
    ASSERT_TRUE(fixture.run("write_text_file", json{{"path", fixture.at("r.txt")}, {"content", content}})
                    .answer.ok());
    const Outcome read = fixture.run("read_text_file", json{{"path", fixture.at("r.txt")}});
    ASSERT_TRUE(read.answer.ok());
    EXPECT_EQ(read.answer.value(), content);
}

}  // namespace
}  // namespace orvanta::commands
