// SPDX-License-Identifier: MIT
// Which downloads a page may start: the cases every web view's tests check (the policy alone on
// Linux, the WebView2 view's events on Windows).
#pragma once

#include <optional>
#include <ostream>
#include <vector>

#include "shell/policy/downloads.hpp"

namespace orvanta::shell::policy::cases {

// Holds one table of download attempts and the verdict expected for each. A test takes a row at a
// time, passes its shown page, address and referrer to judge_download with kRule, and expects
// permission exactly when the row's reason is null. The rule, the helper and the usual page stand
// before the table because the rows are built from them at start-up, in order of definition.
inline const RemoteAccessRule kRule{"localhost", {"main"}};

// Nothing is parsed here: scheme and host must be written to agree with the address.
inline bridge::PageLocation page(const char* window, const char* address, const char* scheme,
                                 const char* host) {
    return {window, address, scheme, host};
}

inline const bridge::PageLocation kServerPage =
    page("main", "http://localhost:8001/files", "http", "localhost");

// The reason is compared as whole text, so a reworded refusal in the policy needs the same change
// here.
struct DownloadCase {
    const char* name;
    std::optional<bridge::PageLocation> shown;  // the page the view shows
    const char* address;
    const char* referrer;
    const char* why;  // nullptr: allowed
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DownloadCase.
inline void PrintTo(const DownloadCase& c, std::ostream* out) { *out << c.name; }

inline constexpr const char* kFrame = "started by a frame, not by the page";
inline constexpr const char* kUnknown = "the document that started it cannot be told";
inline const std::vector<DownloadCase> kDownloadCases{

    DownloadCase{"ByThePage", kServerPage, "http://localhost:8001/report.pdf", "http://localhost:8001/files",
                 nullptr},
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
                 "page bridge access refused for window \"tools\""}};

}  // namespace orvanta::shell::policy::cases
