// SPDX-License-Identifier: MIT
// Which navigations and new-window requests leave the application: the cases every web view's
// tests check (the policy alone on Linux, the WebView2 view's events on Windows).
#pragma once

#include <ostream>
#include <vector>

#include "shell/policy/navigation.hpp"

namespace orvanta::shell::policy::cases {

inline SecurityPolicy product_like_policy() {
    SecurityPolicy policy;
    policy.remote_access = {"localhost", {"main"}};
    policy.link_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    return policy;
}

struct NavigationCase {
    const char* name;
    const char* address;
    bool by_user;
    bool new_window;
    NavigationVerdict verdict;
};

inline void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.name; }

using V = NavigationVerdict;
inline const std::vector<NavigationCase> kNavigationCases{

    NavigationCase{"UserLinkToTheServer", "http://localhost:8001/samples", true, false, V::Load},
    NavigationCase{"UserLinkToTheServerOverHttpsOtherPort", "https://localhost:5173/x", true, false, V::Load},
    NavigationCase{"UserLinkToAnotherSite", "https://example.org/docs?page=1", true, false, V::OpenOutside},
    // An address is not the name the rule holds.
    NavigationCase{"UserLinkToTheServerByAddress", "http://127.0.0.1:8001/", true, false, V::OpenOutside},
    NavigationCase{"UserMailLink", "mailto:someone@example.org", true, false, V::OpenOutside},
    NavigationCase{"UserFtpLinkRefused", "ftp://example.org/file", true, false, V::Refuse},
    NavigationCase{"UserFileLinkRefused", "file:///etc/passwd", true, false, V::Refuse},
    NavigationCase{"UserTelLinkTooShortRefused", "tel:1", true, false, V::Refuse},
    NavigationCase{"UserLinkToBlankPage", "about:blank", true, false, V::Load},
    NavigationCase{"UserLinkToBlob", "blob:http://localhost:8001/0b1c", true, false, V::Load},
    NavigationCase{"UserLinkToCompiledPage", "orvanta://app/index.html", true, false, V::Load},
    // The page's own scripts, its redirects and its frames' loads are the page's business.
    NavigationCase{"ScriptNavigationToAnotherSite", "https://example.org/", false, false, V::Load},
    NavigationCase{"HandOverToTheServer", "http://localhost:8001", false, false, V::Load},
    NavigationCase{"UnloadBeforeClose", "about:blank", false, false, V::Load},
    // A desktop window has no tabs: new windows go outside whatever the host.
    NavigationCase{"NewWindowToAnotherSite", "https://example.org/blank", true, true, V::OpenOutside},
    NavigationCase{"NewWindowToTheServer", "http://localhost:8001/report", true, true, V::OpenOutside},
    NavigationCase{"NewWindowByAScriptAlone", "https://example.org/popup", false, true, V::OpenOutside},
    NavigationCase{"NewBlankWindowRefused", "about:blank", true, true, V::Refuse},
    NavigationCase{"NewWindowWithAnUnreadableAddressRefused", "", true, true, V::Refuse}};

}  // namespace orvanta::shell::policy::cases
