// SPDX-License-Identifier: MIT
// UTF-8/UTF-16 at the boundary, system error texts, environment variables, standard streams,
// the secure random source.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>

#include "support.hpp"

namespace orvanta::wintest {
namespace {

using platform::win32::UniqueHandle;

// Feeds fixed inputs to the platform layer's Windows text, error, environment, stream and random
// calls and checks what comes back. Text cases are tables that pair the UTF-8 form with the UTF-16
// one, so a failing row shows which conversion broke. The stream tests swap a process-wide
// standard handle for a pipe or for null and put the previous one back afterwards, so nothing else
// may write to that stream meanwhile.
TEST(WindowsText, PathsConvertBetweenUtf8AndUtf16) {
    struct Case {
        const char* utf8;
        const wchar_t* utf16;
    };
    // Some literals are split because a hex escape takes every hex digit after it: without the
    // break, \xA9 followed by "es" would read the e as part of the escape.
    const Case cases[] = {
        {"", L""},
        {"C:\\Apps\\Orvanta\\config.json", L"C:\\Apps\\Orvanta\\config.json"},
        {"C:\\Donn\xC3\xA9" "es\\r\xC3\xA9sultat.json", L"C:\\Donn\u00E9es\\r\u00E9sultat.json"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\\\xE2\x9C\x85", L"\u65E5\u672C\\\u2705"},
        {"\xF0\x9F\x8C\x8D.txt", L"\U0001F30D.txt"},  // outside the BMP: a surrogate pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        const fs::path path = platform::path_from_utf8(c.utf8);
        EXPECT_EQ(path.native(), std::wstring(c.utf16));
        // The way back must give the same bytes, so a loss in either direction fails the row.
        EXPECT_EQ(platform::path_to_utf8(path), std::string(c.utf8));
    }
}

TEST(WindowsText, BrokenTextBecomesReplacementCharacters) {
    // 0xFF can occur nowhere in UTF-8, so that one byte becomes one U+FFFD and its neighbours
    // survive.
    EXPECT_EQ(platform::path_from_utf8("a\xFF" "b").native(), std::wstring(L"a\uFFFDb"));
    // 0xD800 is a high surrogate with no low one after it; its replacement, U+FFFD, is EF BF BD in
    // UTF-8.
    EXPECT_EQ(platform::path_to_utf8(fs::path(std::wstring(L"a\xD800" L"b"))), std::string("a\xEF\xBF\xBD" "b"));
}

TEST(WindowsErrors, SystemErrorTextHasOneLineAndTheCode) {
    // The wording differs between Windows and Wine; the form does not.
    for (const int code : {2, 3, 5, 32, 87, 183, 267}) {
        const std::string text = platform::system_error_text(code);
        EXPECT_TRUE(has_os_error_form(text, code)) << text;
    }
}

TEST(WindowsErrors, UnknownCodeStillHasTheForm) {
    const std::string text = platform::system_error_text(0x3FFFFFFF);
    EXPECT_TRUE(has_os_error_form(text, 0x3FFFFFFF)) << text;
}

TEST(WindowsErrors, LastErrorCodeIsTheThreadsLastError) {
    TempFolder folder;
    EXPECT_EQ(::GetFileAttributesW((folder.path() / L"missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(platform::last_error_code(), ERROR_FILE_NOT_FOUND);
    // The parent folder is absent here, so Windows reports code 3 (path not found) rather than
    // code 2 (file not found).
    EXPECT_EQ(::GetFileAttributesW((folder.path() / L"missing" / L"deeper").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(platform::last_error_code(), ERROR_PATH_NOT_FOUND);
}

TEST(WindowsEnvironment, VariablesAreReadAsUtf8) {
    struct Case {
        std::optional<std::wstring> value;
        // An empty string and nullopt are different results: a variable set to nothing is still
        // set, while text that cannot be converted reads as nullopt.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {L"", ""},
        {L"C:\\Users\\Ren\u00E9e\\AppData\\Local", "C:\\Users\\Ren\xC3\xA9" "e\\AppData\\Local"},
        {L"\U0001F30D", "\xF0\x9F\x8C\x8D"},
        {std::wstring(L"bad\xDC00"), std::nullopt},  // a lone surrogate is not valid Unicode
        {std::wstring(300, L'x'), std::string(300, 'x')},  // longer than the first buffer
    };
    for (const Case& c : cases) {
        ScopedVariable variable(L"ORVANTA_TEST_VARIABLE", c.value);
        EXPECT_EQ(platform::environment_variable("ORVANTA_TEST_VARIABLE"), c.expected);
    }
}

TEST(WindowsEnvironment, NamesIgnoreCase) {
    ScopedVariable variable(L"Orvanta_Test_Mixed", L"value");
    EXPECT_EQ(platform::environment_variable("ORVANTA_TEST_MIXED"), std::optional<std::string>("value"));
}

// Points a standard handle at a pipe for the duration of `write`, then returns what came out.
// A reader thread drains the pipe meanwhile, so writes larger than the pipe cannot block.
template <class Write>
std::string capture_standard(DWORD which, Write write) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    EXPECT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    UniqueHandle reader(read_end);
    UniqueHandle writer(write_end);
    std::string captured;
    // The thread appends to `captured` without a lock; this holds because the string is not read
    // here until after the join.
    std::thread drain([&] {
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) captured.append(buffer, got);
    });
    // Kept so that the stream can be pointed back before the pipe's write end is closed.
    const HANDLE previous = ::GetStdHandle(which);
    ::SetStdHandle(which, writer.get());
    write();
    ::SetStdHandle(which, previous);
    // Closing the last write end makes ReadFile fail and ends the drain loop. Joining first would
    // wait forever.
    writer.reset();
    drain.join();
    return captured;
}

TEST(WindowsStandardStreams, WritesTheBytesUnchanged) {
    const std::string line = "[Config] Saved language: en \xE2\x9C\x85 \xC3\xA9\n";
    EXPECT_EQ(capture_standard(STD_OUTPUT_HANDLE,
                               [&] { platform::write_standard(platform::StandardStream::Output, line); }),
              line);
    EXPECT_EQ(capture_standard(STD_ERROR_HANDLE, [&] { platform::write_standard(platform::StandardStream::Error, line); }),
              line);
}

TEST(WindowsStandardStreams, LargeWritesArriveWhole) {
    // 3 MiB is 3,145,728 bytes, which takes the 4096-byte reader at least 768 reads.
    const std::string big(3 * 1024 * 1024, 'x');
    const std::string captured =
        capture_standard(STD_OUTPUT_HANDLE, [&] { platform::write_standard(platform::StandardStream::Output, big); });
    EXPECT_EQ(captured.size(), big.size());
}

TEST(WindowsStandardStreams, NoHandleIsNotAnError) {
    const HANDLE previous = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    // There is no result to check: the test passes when the call returns normally.
    platform::write_standard(platform::StandardStream::Output, "nowhere\n");
    ::SetStdHandle(STD_OUTPUT_HANDLE, previous);
}

TEST(WindowsRandom, FillsBuffersOfEverySize) {
    // One element gives the empty span a non-null pointer, so only the zero length is being tried.
    std::array<std::uint8_t, 1> none{};
    EXPECT_TRUE(platform::secure_random(std::span<std::uint8_t>(none.data(), 0)).ok());
    for (const std::size_t size : {std::size_t{1}, std::size_t{32}, std::size_t{43}, std::size_t{1 << 20}}) {
        std::vector<std::uint8_t> bytes(size, 0);
        ASSERT_TRUE(platform::secure_random(bytes).ok()) << size;
        // A single random byte is zero once in 256 draws, so the check starts at 32 bytes, where
        // all zeros has a chance of 2^-256.
        if (size >= 32) {
            EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; }));
        }
    }
}

TEST(WindowsRandom, TwoDrawsDiffer) {
    std::array<std::uint8_t, 32> first{};
    std::array<std::uint8_t, 32> second{};
    ASSERT_TRUE(platform::secure_random(first).ok());
    ASSERT_TRUE(platform::secure_random(second).ok());
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace orvanta::wintest
