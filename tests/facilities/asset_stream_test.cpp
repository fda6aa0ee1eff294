// SPDX-License-Identifier: MIT
// The asset scheme below WebKit: which files are opened and how much of them is sent, and how an
// address's asset key is checked. Real files, a real named pipe and real devices; no display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "child.hpp"
#include "shell/facilities/facilities.hpp"
#include "shell/gtk/facilities_gtk.hpp"

namespace orvanta::shell::gtk {
namespace {

using orvanta::testing::TempFolder;
namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

std::string read_all(GInputStream* stream) {
    std::string bytes;
    char buffer[7];  // small, so the end of the file is met in the middle of a read
    for (;;) {
        const gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// What the asset scheme answers for an address's path without a key, taken the two steps its
// request handler takes: the path checked (asset_target), then the file opened and streamed.
facilities::AssetResponse answer_for(std::string_view encoded_path) {
    const facilities::AssetTarget target = facilities::asset_target(encoded_path, {});
    if (!target.path) return target.refusal;
    OpenedAsset opened = open_asset_file(*target.path);
    if (opened.fd < 0) return opened.refusal;
    facilities::AssetResponse answer;
    answer.content_type = facilities::content_type_of(*target.path);
    answer.headers = facilities::asset_headers();
    GInputStream* stream = new_asset_stream(opened);
    answer.body = read_all(stream);
    g_object_unref(stream);
    return answer;
}

TEST(AssetFiles, SpecialFilesAndFoldersAreRefusedWithoutBlocking) {
    TempFolder temp;
    const fs::path pipe = temp.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        int status;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {pipe, 403, "Forbidden: " + pipe.string() + " is not a regular file\n"},  // nobody writes to it
        {"/dev/zero", 403, "Forbidden: /dev/zero is not a regular file\n"},
        {"/dev/null", 403, "Forbidden: /dev/null is not a regular file\n"},
        {temp.path(), 403, "Forbidden: " + temp.path().string() + " is a folder\n"},
        {temp.path() / "missing.png", 404, "Not Found\n"},
        {temp.path() / "missing" / "x.png", 404, "Not Found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        OpenedAsset opened = open_asset_file(c.path);
        EXPECT_LT(opened.fd, 0);
        EXPECT_EQ(opened.refusal.status, c.status);
        EXPECT_EQ(opened.refusal.body, c.reason);
        EXPECT_EQ(opened.refusal.content_type, "text/plain; charset=utf-8");
        EXPECT_EQ(opened.refusal.headers.at("Content-Security-Policy"), "sandbox");
        EXPECT_EQ(opened.refusal.headers.at("X-Content-Type-Options"), "nosniff");
    }
}

TEST(AssetFiles, NeverSendMoreThanTheSizeAtOpen) {
    TempFolder temp;
    const fs::path file = temp.path() / "growing.csv";
    const std::string first = "id;value\r\n1;2\r\n3;4\r\n";
    write_file(file, first);
    OpenedAsset opened = open_asset_file(file);
    ASSERT_GE(opened.fd, 0) << opened.refusal.body;
    EXPECT_EQ(opened.size, static_cast<std::int64_t>(first.size()));
    // The file grows after it was opened: what was added is not sent.
    FILE* out = std::fopen(file.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    std::fputs("5;6\r\nmore and more\r\n", out);
    std::fclose(out);
    GInputStream* stream = new_asset_stream(opened);
    EXPECT_LT(opened.fd, 0) << "the stream takes the descriptor";
    EXPECT_EQ(read_all(stream), first);
    g_object_unref(stream);
}

TEST(AssetScheme, AddressesAndAnswers) {
    TempFolder temp;
    const fs::path picture = temp.path() / "a b%c\u00e9.PNG";
    write_file(picture, "not really a png");
    const std::string address = facilities::asset_address(picture.string());
    EXPECT_EQ(address.rfind("orvanta-asset://localhost/", 0), 0u);
    EXPECT_NE(address.find("a%20b%25c%C3%A9.PNG"), std::string::npos) << address;
    const std::string encoded_path = address.substr(std::string("orvanta-asset://localhost").size());

    const facilities::AssetResponse found = answer_for(encoded_path);
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.content_type, "image/png");
    EXPECT_EQ(found.body, "not really a png");

    struct Case {
        std::string path;
        int status;
    };
    const Case cases[] = {
        {facilities::asset_address((temp.path() / "missing.png").string()).substr(25), 404},
        {"relative.png", 404},
        {"", 404},
        {encoded_path + "%00", 404},
        {encoded_path + "%2", 404},
        {"%2Fetc%2Fpasswd", 404},  // an escaped '/' never makes a path
        {facilities::asset_address(temp.path().string()).substr(25), 403},  // a folder
    };
    for (const Case& c : cases) EXPECT_EQ(answer_for(c.path).status, c.status) << c.path;

    write_file(temp.path() / "page.html", "<script>alert(1)</script>");
    const facilities::AssetResponse page =
        answer_for(facilities::asset_address((temp.path() / "page.html").string()).substr(25));
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_EQ(page.headers.at("Content-Security-Policy"), "sandbox");
    EXPECT_EQ(facilities::content_type_of("x.pdf"), "application/pdf");
    EXPECT_EQ(facilities::content_type_of("x.JPEG"), "image/jpeg");
    EXPECT_EQ(facilities::content_type_of("noext"), "application/octet-stream");
}

TEST(AssetFiles, AnAddressNeedsThisRunsKey) {
    auto made = facilities::make_asset_key();
    ASSERT_TRUE(made) << made.error();
    const std::string key = made.value();
    ASSERT_EQ(key.size(), 64u);
    EXPECT_NE(key, facilities::make_asset_key().value()) << "two keys drawn alike";
    const std::string other(64, 'a');
    struct Case {
        std::string path;  // as it comes in the address
        int status;        // 0: the file is named
    };
    const std::vector<Case> cases = {
        {"/" + key + "/tmp/a%20b.png", 0},
        {"/tmp/a.png", 403},                            // no key at all
        {"/" + other + "/tmp/a.png", 403},              // a guess
        {"/" + key.substr(0, 63) + "/tmp/a.png", 403},  // a key cut short
        {"/" + key + "0/tmp/a.png", 403},               // one character more
        {"/" + key, 403},                               // the key alone
        {"/" + key + "/tmp/%00x", 404},                 // a NUL inside the path
        {"/" + key + "/tmp/a%2Fb", 404},                // a '/' given as an escape
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const facilities::AssetTarget target = facilities::asset_target(c.path, key);
        if (c.status == 0) {
            ASSERT_TRUE(target.path.has_value());
            EXPECT_EQ(*target.path, fs::path("/tmp/a b.png"));
        } else {
            EXPECT_FALSE(target.path.has_value());
            EXPECT_EQ(target.refusal.status, c.status);
            EXPECT_EQ(target.refusal.headers.at("Content-Security-Policy"), "sandbox");
        }
    }
    EXPECT_EQ(facilities::asset_address("/tmp/a b.png", key),
              "orvanta-asset://localhost/" + key + "/tmp/a%20b.png");
}

}  // namespace
}  // namespace orvanta::shell::gtk
