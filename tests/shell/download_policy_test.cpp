// SPDX-License-Identifier: MIT
// Which downloads a page may start, as every web view judges them: only the top document of a
// page under the access rule; a frame's, an unknown view's and one whose starter cannot be told
// are cancelled. No display, no engine: the save dialog and the files are in side_doors_gui_test.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "shell/policy/downloads.hpp"

namespace orvanta::shell::policy {
namespace {

const RemoteAccessRule kRule{"localhost", {"main"}};

bridge::PageLocation page(const char* window, const char* address, const char* scheme, const char* host) {
    return {window, address, scheme, host};
}

const bridge::PageLocation kServerPage = page("main", "http://localhost:8001/files", "http", "localhost");

struct DownloadCase {
    const char* name;
    std::optional<bridge::PageLocation> shown;  // the page the view shows
    const char* address;
    const char* referrer;
    const char* why;  // nullptr: allowed
};

void PrintTo(const DownloadCase& c, std::ostream* out) { *out << c.name; }

class Download : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(Download, IsAllowedOnlyToThePagesTopDocument) {
    const DownloadCase& c = GetParam();
    const DownloadVerdict verdict = judge_download({c.shown, c.address, c.referrer}, kRule);
    EXPECT_EQ(verdict.allowed, c.why == nullptr);
    EXPECT_EQ(verdict.why, c.why != nullptr ? c.why : "");
}

constexpr const char* kFrame = "started by a frame, not by the page";
constexpr const char* kUnknown = "the document that started it cannot be told";
INSTANTIATE_TEST_SUITE_P(
    Cases, Download,
    ::testing::Values(
        DownloadCase{"ByThePage", kServerPage, "http://localhost:8001/report.pdf",
                     "http://localhost:8001/files", nullptr},
        DownloadCase{"ByThePageFromAnotherPath", kServerPage, "http://localhost:8001/report.pdf",
                     "http://localhost:8001/other?q=1", nullptr},
        DownloadCase{"BlobOfThePage", kServerPage, "blob:http://localhost:8001/6c1f", "", nullptr},
        DownloadCase{"ByACompiledInPage", page("about", "orvanta://app/index.html", "orvanta", "app"),
                     "orvanta://app/notes.txt", "orvanta://app/index.html", nullptr},
        DownloadCase{"ByAFrameOfAnotherSite", kServerPage, "https://cdn.example/file.zip",
                     "https://ads.example/frame", kFrame},
        DownloadCase{"ByAFrameOnAnotherPort", kServerPage, "http://localhost:8001/file.zip",
                     "http://localhost:9000/frame", kFrame},
        DownloadCase{"BlobOfAFrame", kServerPage, "blob:https://ads.example/6c1f", "", kFrame},
        // No referrer (rel="noreferrer", a no-referrer policy): any frame could have started it.
        DownloadCase{"WithoutReferrer", kServerPage, "http://localhost:8001/report.pdf", "", kUnknown},
        DownloadCase{"ByAViewTheShellDoesNotKnow", std::nullopt, "http://localhost:8001/report.pdf",
                     "http://localhost:8001/files", "not started by a page of the shell"},
        DownloadCase{"ByAPageOutsideTheRule",
                     page("main", "https://elsewhere.example/", "https", "elsewhere.example"),
                     "https://elsewhere.example/x.zip", "https://elsewhere.example/",
                     "page bridge access refused for the page https://elsewhere.example/"},
        DownloadCase{"ByAWindowOutsideTheRule", page("tools", "http://localhost:8001/", "http", "localhost"),
                     "http://localhost:8001/x.zip", "http://localhost:8001/",
                     "page bridge access refused for window \"tools\""}),
    [](const auto& info) { return std::string(info.param.name); });

// What the engine would save rather than show is refused in a frame; the page's own main
// resource is left to judge_download.
TEST(FrameDownload, IsRefusedWhenAFrameWouldSaveIt) {
    const struct {
        bool main_frame_main_resource, attachment, type_shown, refused;
    } cases[] = {
        {true, true, true, false},   {true, true, false, false},  {true, false, false, false},
        {true, false, true, false},  {false, true, true, true},   {false, true, false, true},
        {false, false, false, true}, {false, false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame_download_refused(c.main_frame_main_resource, c.attachment, c.type_shown), c.refused)
            << c.main_frame_main_resource << c.attachment << c.type_shown;
    }
}

}  // namespace
}  // namespace orvanta::shell::policy
