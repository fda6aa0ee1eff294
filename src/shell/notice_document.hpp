// SPDX-License-Identifier: MIT
// A short notice that a window shows in place of its page: one sentence and, where there is
// something to go back to, a link drawn as a button. A whole HTML document that runs nothing and
// stays usable without its style.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta::shell {

struct NoticeLink {
    std::string_view text;
    std::string_view address;
};

// The texts escaped, in a document whose policy (in the document itself, since it is not served)
// admits nothing but its own style, by `style_nonce`; without a nonce it goes unstyled.
// `language` "en" marks it English, any other French.
std::string notice_document(std::string_view language, std::string_view message,
                            std::optional<NoticeLink> link, std::string_view style_nonce);

}  // namespace orvanta::shell
