// SPDX-License-Identifier: MIT
// How a compiled-in page is served: its body and its Content-Security-Policy header, extended
// per page with the hash of its inline script and a fresh nonce for its style element.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/shell.hpp"

namespace orvanta::shell::bridge {

struct ServedPage {
    int status = 200;
    std::string content_type;
    std::string body;
    std::string content_security_policy;  // empty: no header
};

// Adds `source` (e.g. "'sha256-…'") to the directive `name` of `policy`. When the policy has no
// such directive, one is added that starts from default-src's sources, so nothing that was
// allowed before is lost.
std::string add_policy_source(std::string_view policy, std::string_view name, std::string_view source);

// 16 bytes from the OS's secure random source, base64.
Result<std::string> make_style_nonce();

// The page as it goes to the web view. With `security.extend_policy_per_page`, a non-empty
// script hash is added to script-src, and when the body holds kStyleNoncePlaceholder every
// occurrence is replaced by `style_nonce`, which is added to style-src.
ServedPage serve_compiled_page(const CompiledPage& page, const SecurityPolicy& security,
                               std::string_view style_nonce);

// The answer for a path that is not compiled in.
ServedPage page_not_found(std::string_view path);

}  // namespace orvanta::shell::bridge
