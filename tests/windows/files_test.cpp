// SPDX-License-Identifier: MIT
// Files on Windows: non-ASCII paths, existence, whole reads, atomic replacement, folders.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support.hpp"

namespace orvanta::wintest {
namespace {

using platform::win32::narrow;
using platform::win32::UniqueHandle;

// Gives the bare names of one level, in whatever order the system lists them. Callers therefore
// compare the whole list only when one entry is expected. A temporary file left by a write would
// show up as an extra name and fail that comparison.
std::vector<std::wstring> folder_entries(const fs::path& folder) {
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().native());
    return names;
}

// A failed read is recorded as a non-fatal failure and yields an empty string, so the calling test
// goes on. Expecting empty content still cannot pass on a failed read, because the EXPECT here has
// already failed the test.
std::string content_of(const fs::path& file) {
    Result<std::string> content = platform::read_file(file);
    EXPECT_TRUE(content.ok()) << content.error();
    return content ? content.value() : std::string();
}

TEST(WindowsFiles, NonAsciiPathsWorkEverywhere) {
    TempFolder folder(L"-donn\u00E9es-\u65E5\u672C");
    // The globe lies outside the basic plane, so it takes two UTF-16 units (a surrogate pair) and
    // four UTF-8 bytes. The plain name is the ASCII control.
    const std::wstring names[] = {L"r\u00E9sultat.json", L"\u65E5\u672C\u8A9E.txt", L"\U0001F30D globe.txt",
                                  L"plain.txt"};
    for (const std::wstring& name : names) {
        SCOPED_TRACE(narrow(name));
        const fs::path file = folder.path() / name;
        // The name must be free before the write, so that the later positive answer comes from the
        // write itself.
        EXPECT_FALSE(platform::path_exists(file));
        // These are 11 bytes: 3 + 2 for the accented word, a space, 3 for the symbol, 2 for CRLF.
        // A text-mode write would turn the final \n into \r\n and make it 12.
        const std::string content = "caf\xC3\xA9 \xE2\x9C\x85\r\n";
        ASSERT_TRUE(platform::write_file_atomic(file, content).ok());
        EXPECT_TRUE(platform::path_exists(file));
        EXPECT_EQ(content_of(file), content);
        // The same file reached through the UTF-8 form of its path.
        EXPECT_EQ(content_of(platform::path_from_utf8(platform::path_to_utf8(file))), content);
    }
}

TEST(WindowsFiles, PathExistsForEveryKindOfEntry) {
    TempFolder folder(L"-\u00E9");
    fs::create_directories(folder.path() / L"dossier \u00E9t\u00E9");
    write_bytes(folder.path() / L"fichier.exe", "");
    EXPECT_TRUE(platform::path_exists(folder.path()));
    EXPECT_TRUE(platform::path_exists(folder.path() / L"dossier \u00E9t\u00E9"));
    EXPECT_TRUE(platform::path_exists(folder.path() / L"fichier.exe"));
    EXPECT_FALSE(platform::path_exists(folder.path() / L"absent.exe"));
    EXPECT_FALSE(platform::path_exists(folder.path() / L"absent" / L"absent.exe"));
}

TEST(WindowsFiles, ReadGivesTheBytesAsStored) {
    TempFolder folder;
    // The third case needs its explicit length: 3 + 1 + 6 = 10 bytes. Built from the literal
    // alone, the string would stop at the NUL and hold only "nul". The last case is 204800 bytes.
    const std::string cases[] = {
        "",
        "\xEF\xBB\xBF{\r\n  \"language\": \"en\"\r\n}",  // byte-order mark and CRLF stay
        std::string("nul\0inside", 10),
        std::string(200 * 1024, 'z'),  // more than one read
    };
    for (const std::string& bytes : cases) {
        write_bytes(folder.path() / L"data.bin", bytes);
        EXPECT_EQ(content_of(folder.path() / L"data.bin"), bytes);
    }
}

TEST(WindowsFiles, ReadErrorsCarryTheSystemCode) {
    TempFolder folder;
    struct Case {
        fs::path path;
        std::optional<int> code;  // nullopt: the form alone (Windows and Wine differ)
    };
    // The two missing paths differ in which part is absent. With the folder present and only the
    // last name missing, Windows reports "file not found"; with a parent missing, it reports "path
    // not found".
    const Case cases[] = {
        {folder.path() / L"missing.txt", ERROR_FILE_NOT_FOUND},
        {folder.path() / L"missing" / L"file.txt", ERROR_PATH_NOT_FOUND},
        {folder.path(), std::nullopt},
    };
    for (const Case& c : cases) {
        Result<std::string> read = platform::read_file(c.path);
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(c.code ? has_os_error_form(read.error(), *c.code) : has_os_error_form(read.error())) << read.error();
    }
}

// A named pipe nobody writes to and the NUL device: reading would wait for ever or give nothing
// real, and a write would put a regular file in their place. Both are refused, the pipe stays.
// The read takes the pipe's one instance, so the write finds it busy: refused all the same.
TEST(WindowsFiles, PipesAndDevicesAreNeitherReadNorReplaced) {
    // The process id and the tick count keep the name apart from that of another test run on the
    // same machine, since pipe names are shared system-wide.
    const std::wstring pipe_name = L"\\\\.\\pipe\\orvanta-files-test-" +
                                   std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(::GetTickCount64());
    // The handle stays open until the test ends. A pipe's name exists only while an instance of it
    // is open, so closing it earlier would turn both refusals into "not found" errors.
    UniqueHandle pipe(::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                         PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(pipe.valid());
    for (const fs::path& path : {fs::path(pipe_name), fs::path(L"NUL")}) {
        SCOPED_TRACE(narrow(path.native()));
        // The whole message is compared, unlike the system errors elsewhere, which are checked by
        // form or code: this refusal is the program's own and carries no system code.
        const std::string expected = platform::path_to_utf8(path) + " is not a regular file";
        Result<std::string> read = platform::read_file(path);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), expected);
        Result<void> written = platform::write_file_atomic(path, "x");
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), expected);
    }
}

TEST(WindowsFiles, ReadOnlyTargetGivesAccessDeniedAndKeepsItsContent) {
    TempFolder folder;
    const fs::path file = folder.path() / L"locked.txt";
    write_bytes(file, "old");
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    Result<void> written = platform::write_file_atomic(file, "new");
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The attribute is back to normal before this first ASSERT, which would leave the test at once
    // and so leave a read-only file in the temporary folder.
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(has_os_error_form(written.error(), ERROR_ACCESS_DENIED)) << written.error();
    EXPECT_EQ(content_of(file), "old");
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::wstring>{L"locked.txt"});
}

TEST(WindowsFiles, AtomicWriteReplacesAndLeavesNothingBehind) {
    TempFolder folder;
    const fs::path file = folder.path() / L"config.json";
    // The lengths go 27, 5, 0, 5. If the file were overwritten in place without being cut, "final"
    // would be followed by the last 22 characters of the first content.
    ASSERT_TRUE(platform::write_file_atomic(file, "a much longer first content").ok());
    ASSERT_TRUE(platform::write_file_atomic(file, "short").ok());
    ASSERT_TRUE(platform::write_file_atomic(file, "").ok());
    ASSERT_TRUE(platform::write_file_atomic(file, "final").ok());
    EXPECT_EQ(content_of(file), "final");
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::wstring>{L"config.json"});
}

TEST(WindowsFiles, AtomicWriteWorksForNamesOfTheMaximalLength) {
    TempFolder folder;
    // The first name has 250 + 4 = 254 units, one below the usual limit of 255 for a name, so a
    // temporary name made by adding a longer suffix to it would not fit. The second has 125 units
    // but 120 * 2 + 5 = 245 bytes in UTF-8, which shows up a limit counted in bytes.
    for (const std::wstring& name : {std::wstring(250, L'n') + L".txt", std::wstring(120, L'\u00E9') + L".json"}) {
        const fs::path file = folder.path() / name;
        ASSERT_TRUE(platform::write_file_atomic(file, "first").ok());
        // The first write creates the file and this one replaces it, so both ways are tried with
        // the long name.
        Result<void> written = platform::write_file_atomic(file, "second");
        ASSERT_TRUE(written.ok()) << written.error();
        EXPECT_EQ(content_of(file), "second");
    }
    // Only the count is compared, since the listing order is not fixed: two targets and no
    // temporary file.
    EXPECT_EQ(folder_entries(folder.path()).size(), 2u);
}

TEST(WindowsFiles, AtomicWriteIntoMissingFolderFailsWithPathNotFound) {
    TempFolder folder;
    Result<void> written = platform::write_file_atomic(folder.path() / L"absent" / L"file.txt", "x");
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(has_os_error_form(written.error(), ERROR_PATH_NOT_FOUND)) << written.error();
    // The write does not make missing parents; that is left to create_directories.
    EXPECT_FALSE(platform::path_exists(folder.path() / L"absent"));
}

TEST(WindowsFiles, AtomicWriteKeepsTheOldContentWhenReplacingFails) {
    struct Fault {
        // Arranging and undoing are separate calls because the fault must last through the write
        // and be gone before the file is read and the folder removed.
        const char* name;
        // Makes the replacement fail; returns what undoes it.
        std::function<std::function<void()>(const fs::path&)> arrange;
    };
    const Fault faults[] = {
        {"read-only target",
         [](const fs::path& file) {
             ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
             // The path is captured by value, so the undo function does not depend on the lifetime
             // of the argument.
             return std::function<void()>([file] { ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL); });
         }},
        {"target open without sharing",
         [](const fs::path& file) {
             // Sharing for reading only makes other opens for writing or deletion fail while this
             // handle lives, and replacing a file needs such access. The shared pointer makes the
             // lambda copyable, which std::function requires.
             auto holder = std::make_shared<UniqueHandle>(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                                        nullptr, OPEN_EXISTING, 0, nullptr));
             EXPECT_TRUE(holder->valid());
             return std::function<void()>([holder] { holder->reset(); });
         }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TempFolder folder(L"-\u00E9");
        const fs::path file = folder.path() / L"r\u00E9glages.json";
        write_bytes(file, "old content");
        const std::function<void()> undo = fault.arrange(file);
        Result<void> written = platform::write_file_atomic(file, "new content");
        // Undone before any ASSERT, since an early return would skip it.
        undo();
        ASSERT_FALSE(written.ok());
        // Only the form is checked, as the two faults need not give the same code.
        EXPECT_TRUE(has_os_error_form(written.error())) << written.error();
        EXPECT_EQ(content_of(file), "old content");
        EXPECT_EQ(folder_entries(folder.path()), std::vector<std::wstring>{L"r\u00E9glages.json"});
    }
}

TEST(WindowsFiles, AtomicWriteOntoAFolderFailsAndKeepsIt) {
    TempFolder folder;
    // The inner folder makes the target non-empty; its survival shows that the target was neither
    // removed nor emptied and made again.
    fs::create_directories(folder.path() / L"target" / L"inside");
    Result<void> written = platform::write_file_atomic(folder.path() / L"target", "x");
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(has_os_error_form(written.error())) << written.error();
    EXPECT_TRUE(platform::path_exists(folder.path() / L"target" / L"inside"));
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::wstring>{L"target"});
}

TEST(WindowsFiles, AtomicWriteKeepsTheTargetsAttributes) {
    TempFolder folder;
    const fs::path file = folder.path() / L"hidden.json";
    write_bytes(file, "old");
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    // A new file moved over the old name brings its own attributes, so the hidden one lasts only
    // if the write carries it over.
    ASSERT_TRUE(platform::write_file_atomic(file, "new").ok());
    EXPECT_EQ(content_of(file), "new");
    EXPECT_NE(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST(WindowsFiles, AtomicWriteThroughASymbolicLinkReplacesTheFileItLeadsTo) {
    TempFolder folder;
    const fs::path target = folder.path() / L"real.json";
    const fs::path link = folder.path() / L"link.json";
    write_bytes(target, "old");
    // The flag lets an unelevated user make the link where Developer Mode is on. Elsewhere the
    // call can fail for lack of privilege, and the test is skipped.
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "symbolic links cannot be made here: " << platform::system_error_text(platform::last_error_code());
    // Wine 8 makes the link but cannot follow it.
    if (!platform::read_file(link).ok()) GTEST_SKIP() << "symbolic links cannot be followed here";
    // A rename onto the link's own name would replace the link and leave "old" in the target. The
    // write has to resolve the link first, and the two checks below cover both halves.
    ASSERT_TRUE(platform::write_file_atomic(link, "new").ok());
    EXPECT_EQ(content_of(target), "new");
    EXPECT_NE(::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the link was replaced";
}

TEST(WindowsFiles, PathsHoldingNulAreRefusedRatherThanCut) {
    TempFolder folder;
    // The length is 11 + 1 + 4 = 16 units. A call taking a C string would stop at the NUL and act
    // on "config.json", a valid name in this folder.
    const fs::path cut = folder.path() / std::wstring(L"config.json\0.txt", 16);
    EXPECT_FALSE(platform::path_exists(cut));
    Result<std::string> read = platform::read_file(cut);
    EXPECT_TRUE(!read.ok() && has_os_error_form(read.error(), ERROR_INVALID_NAME));
    Result<void> written = platform::write_file_atomic(cut, "x");
    EXPECT_TRUE(!written.ok() && has_os_error_form(written.error(), ERROR_INVALID_NAME));
    EXPECT_FALSE(platform::create_directories(cut).ok());
    EXPECT_TRUE(folder_entries(folder.path()).empty()) << "nothing was made under the shortened name";
}

TEST(WindowsFiles, EmptyPaths) {
    Result<void> written = platform::write_file_atomic(fs::path(), "x");
    EXPECT_TRUE(!written.ok() && has_os_error_form(written.error(), ERROR_PATH_NOT_FOUND));
    // An empty path asks for no folder, so this succeeds, while the write above has no name to
    // write to and fails.
    EXPECT_TRUE(platform::create_directories(fs::path()).ok());
    EXPECT_FALSE(platform::path_exists(fs::path()));
}

TEST(WindowsFiles, CreateDirectoriesMakesEveryMissingLevel) {
    TempFolder folder;
    const fs::path cases[] = {
        folder.path() / L"Orvanta",
        folder.path() / L"a" / L"b\u00E9" / L"\u65E5\u672C" / L"d",
        folder.path() / L"trailing" / L"",  // a trailing separator
        folder.path(),                      // already there
    };
    for (const fs::path& path : cases) {
        SCOPED_TRACE(narrow(path.native()));
        Result<void> created = platform::create_directories(path);
        ASSERT_TRUE(created.ok()) << created.error();
        EXPECT_NE(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
        // Repeating the call on a folder that now exists must succeed as well.
        EXPECT_TRUE(platform::create_directories(path).ok());
    }
}

TEST(WindowsFiles, CreateDirectoriesReportsAFileInTheWay) {
    TempFolder folder;
    write_bytes(folder.path() / L"Orvanta", "a file, not a folder");
    // The file stands first as the last part of the path, then as a parent. "Already exists" may
    // count as success only when the entry is a folder.
    for (const fs::path& path : {folder.path() / L"Orvanta", folder.path() / L"Orvanta" / L"below"}) {
        Result<void> created = platform::create_directories(path);
        ASSERT_FALSE(created.ok());
        EXPECT_TRUE(has_os_error_form(created.error())) << created.error();
    }
}

}  // namespace
}  // namespace orvanta::wintest
