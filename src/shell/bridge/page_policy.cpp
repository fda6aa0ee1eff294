// SPDX-License-Identifier: MIT
#include "shell/bridge/page_policy.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/platform.hpp"
#include "shell/base64.hpp"

namespace orvanta::shell::bridge {

namespace {

// Builds what the web view receives for a page: status, type, body and Content-Security-Policy
// text. serve_compiled_page copies the page and the base policy, then, if per-page extension is
// on, passes the policy through add_policy_source once for the script hash and once for the style
// nonce. Each pass splits the policy into directives, changes or appends one, and joins them
// again. The nonce comes in as an argument, so make_style_nonce has to succeed before the page is
// served.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Cuts at semicolons and drops blank entries, so "a 1; ;b 2;" gives "a 1" and "b 2". The last
// directive needs no closing semicolon, since substr with npos takes the rest.
std::vector<std::string> split_directives(std::string_view policy) {
    std::vector<std::string> directives;
    while (true) {
        const auto end = policy.find(';');
        const std::string_view directive = trim(policy.substr(0, end));
        if (!directive.empty()) directives.emplace_back(directive);
        if (end == std::string_view::npos) break;
        policy.remove_prefix(end + 1);
    }
    return directives;
}

std::string_view directive_name(std::string_view directive) {
    return directive.substr(0, directive.find_first_of(" \t"));
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // An empty `from` matches at every position, so the loop below would never end.
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement that itself contains `from` is
    // not replaced again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string add_policy_source(std::string_view policy, std::string_view name, std::string_view source) {
    std::vector<std::string> directives = split_directives(policy);
    bool found = false;
    std::string default_sources;
    for (auto& directive : directives) {
        const std::string_view directive_view = directive;
        if (directive_name(directive_view) == name) {
            // Appending can reallocate the string and leave directive_view dangling, so nothing
            // may read the view after this point in the branch.
            directive += " ";
            directive += source;
            found = true;
        } else if (directive_name(directive_view) == "default-src") {
            default_sources =
                std::string(trim(directive_view.substr(std::string_view("default-src").size())));
        }
    }
    // A specific directive overrides default-src instead of adding to it, hence the copied
    // sources: "default-src 'self'" plus script-src 'sha256-x' becomes "default-src 'self';
    // script-src 'self' 'sha256-x'".
    if (!found) {
        std::string added(name);
        if (!default_sources.empty()) added += " " + default_sources;
        added += " ";
        added += source;
        directives.push_back(std::move(added));
    }
    std::string joined;
    for (const auto& directive : directives) {
        if (!joined.empty()) joined += "; ";
        joined += directive;
    }
    return joined;
}

Result<std::string> make_style_nonce() {
    std::array<std::uint8_t, 16> random{};
    // A failure is passed on, because the array still holds zeros and would give a predictable
    // nonce.
    if (auto filled = platform::secure_random(std::span<std::uint8_t>(random)); !filled) {
        return make_error(filled.error());
    }
    // The size is given explicitly, since random bytes may include a zero.
    return base64_encode(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
}

ServedPage serve_compiled_page(const CompiledPage& page, const SecurityPolicy& security,
                               std::string_view style_nonce) {
    ServedPage served;
    served.content_type = page.content_type;
    served.body = page.body;
    served.content_security_policy = security.content_security_policy;
    if (!security.extend_policy_per_page) return served;

    // With no base policy there is nothing to extend: adding a lone directive would only block.
    const bool has_policy = !served.content_security_policy.empty();
    if (has_policy && !page.script_hash.empty()) {
        served.content_security_policy =
            add_policy_source(served.content_security_policy, "script-src", "'" + page.script_hash + "'");
    }
    // The body is tested before the replacement removes the placeholder. With an empty nonce both
    // body and style-src stay as they are.
    if (served.body.find(kStyleNoncePlaceholder) != std::string::npos && !style_nonce.empty()) {
        replace_all(served.body, kStyleNoncePlaceholder, style_nonce);
        // The body gets its nonce even without a policy; only the header change depends on one.
        if (has_policy) {
            served.content_security_policy = add_policy_source(served.content_security_policy, "style-src",
                                                               "'nonce-" + std::string(style_nonce) + "'");
        }
    }
    return served;
}

ServedPage page_not_found(std::string_view path) {
    ServedPage served;
    served.status = 404;
    served.content_type = "text/plain; charset=utf-8";
    served.body = "Not found: " + std::string(path) + "\n";
    return served;
}

}  // namespace orvanta::shell::bridge
