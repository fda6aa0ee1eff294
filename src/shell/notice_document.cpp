// SPDX-License-Identifier: MIT
#include "shell/notice_document.hpp"

#include <string>

namespace orvanta::shell {

namespace {

// Fits the smallest window that may show it (the splash window's 500 × 350) and any larger one.
constexpr std::string_view kStyle =
    "body{margin:0;height:100vh;display:flex;flex-direction:column;align-items:center;"
    "justify-content:center;gap:24px;font-family:sans-serif;background:#1e3c72;color:#fff;"
    "text-align:center;padding:0 24px;box-sizing:border-box}"
    "p{margin:0;font-size:18px}"
    "a{padding:10px 28px;border-radius:6px;background:#fff;color:#1e3c72;font-size:16px;"
    "text-decoration:none}"
    "a:focus{outline:3px solid #7e22ce}";

// Text and attribute values alike.
std::string escaped(std::string_view text) {
    // Each character is looked at once, so the ampersands this adds are not escaped again: a<b & c
    // becomes a&lt;b &amp; c.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The nonce must be the one the style element carries: "abc" gives style-src 'nonce-abc', an empty
// one gives style-src 'none'. base-uri and form-action are spelled out because they do not fall
// back to default-src.
std::string policy(std::string_view style_nonce) {
    std::string style = "'none'";
    if (!style_nonce.empty()) style = "'nonce-" + std::string(style_nonce) + "'";
    return "default-src 'none'; style-src " + style + "; base-uri 'none'; form-action 'none'";
}

}  // namespace

std::string notice_document(std::string_view language, std::string_view message,
                            std::optional<NoticeLink> link, std::string_view style_nonce) {
    // The language is compared, not copied, so "en-GB" is marked French too and nothing from the
    // argument needs escaping here. The policy comes ahead of the style because a policy in a meta
    // element does not govern what precedes it. Its single quotes become &#39; in the attribute,
    // which the parser turns back.
    std::string html = "<!DOCTYPE html><html lang=\"" + std::string(language == "en" ? "en" : "fr") +
                       "\"><head><meta charset=\"utf-8\">"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                       escaped(policy(style_nonce)) + "\"><title>" + escaped(message) + "</title>";
    // The same test as in policy: the style is written just when the policy names its nonce.
    if (!style_nonce.empty()) {
        html += "<style nonce=\"" + escaped(style_nonce) + "\">" + std::string(kStyle) + "</style>";
    }
    html += "</head><body><p>" + escaped(message) + "</p>";
    // Without a link the body is the sentence alone.
    if (link) {
        html += "<a href=\"" + escaped(link->address) + "\" role=\"button\">" + escaped(link->text) + "</a>";
    }
    return html + "</body></html>";
}

}  // namespace orvanta::shell
