// SPDX-License-Identifier: MIT
// Which downloads a page may start, as every web view judges them: only the top document of a
// page under the access rule; a frame's, an unknown view's and one whose starter cannot be told
// are cancelled. No display, no engine: the save dialog and the files are in side_doors_gui_test.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "download_cases.hpp"
#include "shell/policy/downloads.hpp"

namespace orvanta::shell::policy {
namespace {

using namespace cases;

class Download : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(Download, IsAllowedOnlyToThePagesTopDocument) {
    const DownloadCase& c = GetParam();
    const DownloadVerdict verdict = judge_download({c.shown, c.address, c.referrer}, kRule);
    EXPECT_EQ(verdict.allowed, c.why == nullptr);
    EXPECT_EQ(verdict.why, c.why != nullptr ? c.why : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Download, ::testing::ValuesIn(kDownloadCases),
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
