// SPDX-License-Identifier: MIT
// The platform-neutral pieces of the facilities, without a display: the link pattern, base64,
// and the facility table behind the dispatcher. Asset addresses and their answers are tested
// with the backend that serves them (asset_stream_test.cpp).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "child.hpp"
#include "fixtures.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/facilities/facilities.hpp"

namespace orvanta::shell::facilities {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// One prefix with at least one word character, then at least one more character of any kind but a
// line end. `\w+` gives back a character when `.+` has none left, so `tel:12` matches as `1` plus
// `2`, while `tel:1` has nothing left for `.+`.
constexpr const char* kPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

TEST(LinkPattern, TableOfLinks) {
    // The raw string keeps its backslashes as typed, which makes 42 characters. A changed length
    // stops the test here, before the table is judged against a different pattern.
    ASSERT_EQ(std::string(kPattern).size(), 42u);
    struct Case {
        std::string link;
        bool allowed;
    };
    const Case cases[] = {
        {"tel:1", false},
        {"tel:12", true},
        {"tel:+33", false},
        {"mailto:a", false},
        {"mailto:ab", true},
        {"mailto:a@b.c", true},
        {"https://x", false},
        {"https://xy", true},
        {"http://example.com", true},
        {"HTTPS://example.com", false},
        {"ftp://example.com", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"", false},
        {"https://a.b\nline", false},
        {std::string("https://ab\0cd", 13), false},  // would be cut short on its way to xdg-open
    };
    // Dumping the link as JSON escapes the line end and the zero byte, so a failure message shows
    // them.
    for (const Case& c : cases) EXPECT_EQ(link_allowed(c.link, kPattern), c.allowed) << json(c.link).dump();
    // A pattern that does not compile refuses the link, even an ordinary one, and the error does
    // not leave `link_allowed` as an exception.
    EXPECT_FALSE(link_allowed("https://example.com", "([unclosed"));
}

// Matching once recursed per character, so a long link overflowed the stack. Long links are
// matched like short ones: allowed when they match, refused when they do not.
TEST(LinkPattern, LongLinksAreMatchedLikeShortOnes) {
    const std::string tail(1'000'000, 'a');
    struct Case {
        std::string link;
        bool allowed;
    };
    // In the `mailto:` entry the tail is all word characters, so `\w+` has to hand its last one to
    // `.+` after running through a million of them. The last entry differs from the first by a
    // single line end at the very end, so the verdict depends on reading the link to its last
    // character.
    const Case cases[] = {
        {"https://ab" + tail, true},
        {"tel:12" + tail, true},
        {"mailto:" + tail, true},
        {"ftp://ab" + tail, false},
        {"https://" + std::string(50'000, '/'), false},  // no word character after the prefix
        {"https://ab" + tail + "\n", false},             // '.' stops at a line end
    };
    // Only the first 12 characters are printed; the full link would put a megabyte into the
    // failure message.
    for (const Case& c : cases) EXPECT_EQ(link_allowed(c.link, kPattern), c.allowed) << c.link.substr(0, 12);
}

TEST(LinkOperations, RefusedLinksNeverReachTheOpener) {
    std::vector<std::string> opened;
    // Stands in for the real opener and records each link that gets past the checks, so the test
    // starts no program and can compare the full list at the end.
    OperationTable table = link_operations(kPattern, [&](const std::string& link) -> Result<void> {
        opened.push_back(link);
        return {};
    });
    // The operations are called straight from the table here, so the dispatcher's access rule
    // plays no part and an empty location will do.
    const bridge::PageLocation caller;
    EXPECT_TRUE(table["open"]({{"link", "tel:12"}}, caller));
    auto refused = table["open"]({{"link", "tel:1"}}, caller);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "shell.open: the link \"tel:1\" is refused: it does not match the allowed link pattern");
    EXPECT_EQ(table["open"]({{"link", 3}}, caller).error(),
              "shell.open: invalid args `link`: expected a text, got a number");
    EXPECT_EQ(table["open"](json::object(), caller).error(), "shell.open: missing required key link");
    // Four calls, one entry: the link outside the pattern, the number and the missing key were all
    // answered before the opener was called.
    EXPECT_EQ(opened, std::vector<std::string>{"tel:12"});
}

TEST(Base64, RoundTripsEveryLengthAndRefusesMalformedText) {
    std::string bytes;
    // `bytes` holds exactly `length` bytes at the check, because the next one is appended
    // afterwards. That covers 0 to 69 bytes and so each remainder modulo 3, which decides the
    // padding. The values go beyond ASCII: at length 4 the appended byte is 148, which is negative
    // where `char` is signed.
    for (int length = 0; length < 70; ++length) {
        EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
        bytes.push_back(static_cast<char>(length * 37 % 256));
    }
    EXPECT_EQ(base64_encode("Man"), "TWFu");
    EXPECT_EQ(base64_encode("Ma"), "TWE=");
    EXPECT_EQ(base64_encode("M"), "TQ==");
    // In order: a length that is no multiple of four, a character after padding, three padding
    // characters, padding in the middle of the text, a character outside the alphabet, padding
    // alone, and again a character after padding.
    for (const char* bad : {"TWF", "TW=u", "T===", "TQ==TQ==", "TWF*", "====", "TQ=A"}) {
        EXPECT_FALSE(base64_decode(bad)) << bad;
    }
}

TEST(FacilityTable, AbsentRefusedAndGatedBehindTheAccessRule) {
    // Counts calls to the page-command handler. It has to stay at zero, since every request below
    // is of the kind `facility`, and even a refused or unknown one must not fall through to the
    // page commands.
    int page_commands = 0;
    bridge::Dispatcher dispatcher(
        RemoteAccessRule{"localhost", {"main"}},
        [&](const std::string&, const json&) -> CommandResult {
            ++page_commands;
            return json(nullptr);
        },
        nullptr);
    FacilityTables tables;
    tables["app"] = app_info_operations({"Orvanta", "1.0.0"});
    tables["fs"] = file_system_operations("**");
    tables["notification"] = notification_operations();
    install(dispatcher, std::move(tables));

    const bridge::PageLocation allowed{"main", "http://localhost:8001/", "http", "localhost"};
    // The same port as the allowed page, but the host is written as an address. The rule names
    // `localhost`, and the two spellings do not count as equal although both usually mean this
    // machine.
    const bridge::PageLocation refused{"main", "http://127.0.0.1:8001/", "http", "127.0.0.1"};
    // Builds the JSON text a page would send, so the checks below go through the dispatcher's
    // parsing as well as its lookup. `args` defaults to an empty object because anything that is
    // not an object is refused.
    auto request = [](const std::string& facility, const std::string& operation, json args = json::object()) {
        return json({{"id", 1},
                     {"kind", "facility"},
                     {"facility", facility},
                     {"operation", operation},
                     {"args", args}})
            .dump();
    };
    EXPECT_EQ(dispatcher.handle(request("app", "get_name"), allowed).value(), "Orvanta");
    EXPECT_EQ(dispatcher.handle(request("app", "get_version"), allowed).value(), "1.0.0");
    EXPECT_EQ(dispatcher.handle(request("app", "get_shell_version"), allowed).value(),
              std::string(shell_version()));
    EXPECT_EQ(dispatcher.handle(request("notification", "request_permission"), allowed).value(), "denied");
    EXPECT_EQ(dispatcher.handle(request("notification", "is_permission_granted"), allowed).value(), false);
    EXPECT_EQ(dispatcher.handle(request("app", "hide"), allowed).error(),
              "orvanta.app.hide (app.hide) is refused: only the user hides and shows the application");
    EXPECT_EQ(dispatcher.handle(request("app", "exit"), allowed).error(),
              "the operation app.exit is not offered to pages");
    // A facility that was not installed gets the same wording as an unknown operation of an
    // installed one, such as `app.exit` above.
    for (const char* absent : {"os", "path", "process", "cli", "http", "global_shortcut", "clipboard"}) {
        EXPECT_EQ(dispatcher.handle(request(absent, "any"), allowed).error(),
                  std::string("the operation ") + absent + ".any is not offered to pages");
    }
    EXPECT_EQ(dispatcher.handle(request("fs", "exists", json::array()), allowed).error(),
              "invalid args for fs.exists: expected an object of named arguments, got an array");
    // `/` exists and the facility is installed, so an allowed page would get an answer here. The
    // refusal can therefore only come from the access rule.
    auto gated = dispatcher.handle(request("fs", "exists", {{"path", "/"}}), refused);
    ASSERT_FALSE(gated);
    EXPECT_EQ(gated.error(), "page bridge access refused for the page http://127.0.0.1:8001/");
    EXPECT_EQ(page_commands, 0);
}

// The address space this process maps now.
std::size_t address_space_in_use() {
    std::size_t pages = 0;
    // The first field of `statm` is the total size of the mappings, counted in pages, hence the
    // multiplication: 25,000 pages of 4,096 bytes are 102,400,000 bytes.
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A file whose bytes fit in the memory left but whose base64 text does not: the call answers an
// error text and the process goes on. Run in a child process whose address space is limited.
TEST(FacilityTable, AFailedAllocationIsAnsweredAndTheProcessGoesOn) {
    orvanta::testing::TempFolder temp;
    const fs::path big = temp.path() / "big.bin";
    // 256 MiB, or 268,435,456 bytes. Base64 turns every 3 bytes into 4 characters, so the text
    // needs 357,913,944 bytes, about 341 MiB. The limit set further down lies between the two
    // sizes.
    constexpr std::size_t kSize = std::size_t{256} << 20;
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);  // sparse: no disk space taken
        ::close(fd);
    }
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    // The limit is lowered for good, hard limit included, so it must not touch the process that
    // runs the other tests. The child reports through the pipe and its exit status instead of test
    // assertions, and leaves by `_exit`, which skips destructors and exit handlers inherited from
    // the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(answer[0]);
        bridge::Dispatcher dispatcher(RemoteAccessRule{"localhost", {"main"}}, nullptr, nullptr);
        FacilityTables tables;
        tables["fs"] = file_system_operations("**");
        install(dispatcher, std::move(tables));
        const std::string request =
            json({{"id", 1}, {"kind", "facility"}, {"facility", "fs"}, {"operation", "read_file"},
                  {"args", {{"path", big.string()}}}})
                .dump();
        const bridge::PageLocation allowed{"main", "http://localhost:8001/", "http", "localhost"};
        rlimit limit{};
        // Measured after the dispatcher and the request are built, so what they already map is
        // counted in. That leaves 256 + 64 = 320 MiB of new address space: enough for the file's
        // bytes, too little for its text of about 341 MiB.
        limit.rlim_cur = limit.rlim_max = address_space_in_use() + kSize + (std::size_t{64} << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        std::string text;
        try {
            const CommandResult result = dispatcher.handle(request, allowed);
            // A success is reported by a fixed phrase rather than the file's content, so the
            // parent's comparison fails with a readable text.
            text = result ? "answered with the file" : result.error();
        } catch (...) {
            ::_exit(5);  // the exception left the dispatcher
        }
        // The answer is one short line and fits the pipe's buffer, so the child can write it and
        // exit without waiting for the parent to read.
        if (::write(answer[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(4);
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string text;
    char buffer[256];
    // The loop ends when `read` returns 0, which happens only once every write end is closed. That
    // is why the parent closes its own copy first; with it open, this would wait for ever even
    // after the child has gone.
    for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(answer[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exception or failed allocation that ends in `abort` shows up here as a signal. The exit
    // codes tell the other failures apart: 3 for setting the limit, 4 for writing the answer, 5
    // for an exception that left the dispatcher.
    ASSERT_TRUE(WIFEXITED(status)) << "the process ended with signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(text, "fs.read_file failed: not enough memory");
}

// A facility that throws is answered with the exception's text, as a page command is.
TEST(FacilityTable, AThrowingOperationIsAnswered) {
    bridge::Dispatcher dispatcher(RemoteAccessRule{"localhost", {"main"}}, nullptr, nullptr);
    FacilityTables tables;
    // Indexing creates both the facility and its operation, so a table can be extended with a
    // made-up entry. The dispatcher puts `probe.throw failed: ` before the exception's text.
    tables["probe"]["throw"] = [](const json&, const bridge::PageLocation&) -> CommandResult {
        throw std::runtime_error("the disk caught fire");
    };
    install(dispatcher, std::move(tables));
    const bridge::PageLocation allowed{"main", "http://localhost:8001/", "http", "localhost"};
    const auto result = dispatcher.handle(
        R"({"id":1,"kind":"facility","facility":"probe","operation":"throw","args":{}})", allowed);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "probe.throw failed: the disk caught fire");
}

// Edges of the file-system operations that the page-level table does not reach.
TEST(FileSystemEdges, LinksFoldersAndMalformedArguments) {
    orvanta::testing::TempFolder temp;
    const fs::path root = temp.path();
    fs::create_directory(root / "folder");
    shell::testing::write_bytes(root / "folder" / "inside.txt", "kept");
    shell::testing::write_bytes(root / "target.txt", "old");
    fs::create_symlink(root / "folder", root / "folder-link");
    fs::create_symlink(root / "target.txt", root / "file-link");

    OperationTable table = file_system_operations("**");
    const bridge::PageLocation caller;
    // `at` throws on a misspelled operation name, where `[]` would insert an empty function and
    // call it.
    auto run = [&](const std::string& operation, json args) { return table.at(operation)(args, caller); };
    const auto path = [&](const char* name) { return (root / name).string(); };

    auto listing = run("read_dir", {{"path", path("")}});
    ASSERT_TRUE(listing);
    // Arrays compare in order, so the listing has to come sorted by name, whatever order the file
    // system returns. Links are reported as links, not as the kind of their target.
    EXPECT_EQ(listing.value(), json::array({{{"name", "file-link"}, {"kind", "symlink"}},
                                            {{"name", "folder"}, {"kind", "directory"}},
                                            {{"name", "folder-link"}, {"kind", "symlink"}},
                                            {{"name", "target.txt"}, {"kind", "file"}}}));

    // A write through a link replaces the file it points to; the link stays a link.
    ASSERT_TRUE(run("write_text_file", {{"path", path("file-link")}, {"contents", "new"}}));
    EXPECT_TRUE(fs::is_symlink(root / "file-link"));
    EXPECT_EQ(shell::testing::read_bytes(root / "target.txt"), "new");
    // `read_file` answers with base64, here `bmV3`, while `write_text_file` took the contents as
    // plain text.
    EXPECT_EQ(run("read_file", {{"path", path("target.txt")}}).value(), base64_encode("new"));

    struct Case {
        std::string operation;
        json args;
        std::string error;
    };
    const auto quote = [&](const char* name) {
        std::string text(1, '"');  // appended: GCC 12 -O3 warns wrongly (-Wrestrict) on "\"" + text
        text += path(name);
        text += '"';
        return text;
    };
    const std::string q = quote("folder-link");
    const Case cases[] = {
        // A link to a folder is not the folder: removing it recursively must not empty the target.
        {"remove_dir",
         {{"path", path("folder-link")}, {"recursive", true}},
         "fs.remove_dir: cannot remove the folder " + q + ": Not a directory (os error 20)"},
        {"remove_dir",
         {{"path", path("target.txt")}, {"recursive", true}},
         "fs.remove_dir: cannot remove the folder " + quote("target.txt") +
             ": Not a directory (os error 20)"},
        {"remove_file",
         {{"path", path("missing")}},
         "fs.remove_file: cannot remove " + quote("missing") + ": No such file or directory (os error 2)"},
        {"write_file",
         {{"path", path("x.bin")}, {"data", "not base64!"}},
         "fs.write_file: invalid args `data`: expected base64 text"},
        {"write_file", {{"path", path("x.bin")}}, "fs.write_file: missing required key data"},
        {"create_dir",
         {{"path", path("y")}, {"recursive", "yes"}},
         "fs.create_dir: invalid args `recursive`: expected a boolean, got a text"},
        {"read_text_file", {{"path", ""}}, "fs.read_text_file: `path` is empty"},
        {"rename", {{"from", path("target.txt")}}, "fs.rename: missing required key to"},
    };
    // The first two entries ask for recursive removal, so a mistake there would delete files. The
    // checks after the loop look at what is left on disk, since a correct error text alone does
    // not show that nothing was changed.
    for (const Case& c : cases) {
        auto answer = run(c.operation, c.args);
        ASSERT_FALSE(answer) << c.operation << " " << c.args.dump();
        EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_EQ(shell::testing::read_bytes(root / "folder" / "inside.txt"), "kept");
    // Refused arguments leave no trace: the bad base64 and the missing `data` created no empty
    // `x.bin`, and the wrong type for `recursive` created no folder.
    EXPECT_FALSE(fs::exists(root / "x.bin"));
    EXPECT_FALSE(fs::exists(root / "y"));

    // The link itself goes; what it points to stays.
    ASSERT_TRUE(run("remove_file", {{"path", path("folder-link")}}));
    EXPECT_TRUE(fs::exists(root / "folder" / "inside.txt"));
}

// Pipes, sockets and devices are neither read (a FIFO without a writer would block for ever,
// /dev/zero never ends) nor replaced by a regular file.
TEST(FileSystemEdges, SpecialFilesAreRefused) {
    ::alarm(30);  // a read that blocks ends the test process instead of hanging it
    orvanta::testing::TempFolder temp;
    const fs::path fifo = temp.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    OperationTable table = file_system_operations("**");
    const bridge::PageLocation caller;
    auto run = [&](const std::string& operation, json args) { return table.at(operation)(args, caller); };
    // The path appears twice in the expected text, first quoted and then as part of the reason:
    // `fs.read_file: cannot read "/dev/zero": /dev/zero is not a regular file`.
    const auto refused = [](const std::string& operation, const std::string& action, const fs::path& path) {
        std::string text = operation + ": cannot " + action + " \"";  // appended: GCC 12 -Wrestrict
        text += path.string();
        text += "\": ";
        text += path.string();
        text += " is not a regular file";
        return text;
    };
    struct Case {
        std::string operation;
        json args;
        std::string error;
    };
    // The arguments are well formed, for example `eA==` is valid base64 for `x`, so only the kind
    // of file can cause the refusal. Copying is refused on its source, with the wording for
    // reading.
    const Case cases[] = {
        {"read_text_file", {{"path", fifo.string()}}, refused("fs.read_text_file", "read", fifo)},
        {"read_file", {{"path", fifo.string()}}, refused("fs.read_file", "read", fifo)},
        {"read_file", {{"path", "/dev/zero"}}, refused("fs.read_file", "read", "/dev/zero")},
        {"copy_file",
         {{"from", "/dev/zero"}, {"to", (temp.path() / "copy").string()}},
         refused("fs.copy_file", "read", "/dev/zero")},
        {"write_text_file",
         {{"path", fifo.string()}, {"contents", "x"}},
         refused("fs.write_text_file", "write", fifo)},
        {"write_file", {{"path", fifo.string()}, {"data", "eA=="}}, refused("fs.write_file", "write", fifo)},
    };
    for (const Case& c : cases) {
        auto answer = run(c.operation, c.args);
        ASSERT_FALSE(answer) << c.operation << " " << c.args.dump();
        EXPECT_EQ(answer.error(), c.error);
    }
    ::alarm(0);
    // The refused writes left the FIFO in place instead of putting a regular file there, and the
    // refused copy did not create its destination.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists(temp.path() / "copy"));
}

TEST(FileScope, OnlyEveryPathIsSupported) {
    // Building the table with an unsupported scope succeeds; the refusal comes with the call. `/`
    // exists, so the scope is the only reason for an error, and its text starts with `fs:` rather
    // than the operation's name.
    OperationTable narrow = file_system_operations("/home/**");
    auto answer = narrow["exists"]({{"path", "/"}}, bridge::PageLocation{});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "fs: the file scope \"/home/**\" is not supported");
}

}  // namespace
}  // namespace orvanta::shell::facilities
