// SPDX-License-Identifier: MIT
#include "inline_script.hpp"

#include <cctype>

#include "sha256.hpp"

namespace orvanta::pagegen {

namespace {

// Scans HTML as plain text, without building a tree, to pick out scripts written in the page
// itself, and turns text into a Content-Security-Policy hash source. inline_scripts drives the
// scan: find_tag locates the opening tag, end_of_start_tag its '>', find_tag again the closing
// tag, and has_src_attribute decides whether the body is kept. The results are views into the
// caller's HTML, so that buffer must outlive them. Hashing covers the bytes as given, so
// normalize_newlines has to run before csp_hash_source.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Case-insensitive search, as HTML tag names are.
std::size_t find_tag(std::string_view html, std::string_view tag, std::size_t from) {
    for (std::size_t i = from; i + tag.size() <= html.size(); ++i) {
        bool match = true;
        // Only the page's side is lowered, so the tag must be passed in lower case or it never
        // matches.
        for (std::size_t k = 0; k < tag.size() && match; ++k) match = lower(html[i + k]) == tag[k];
        if (!match) continue;
        const std::size_t after = i + tag.size();
        // "<scripts" or "<script-x" is another element.
        if (after == html.size() || is_space(html[after]) || html[after] == '>' || html[after] == '/')
            return i;
    }
    return std::string_view::npos;
}

// Whether the attribute list (the text between the tag name and '>') names a src attribute.
bool has_src_attribute(std::string_view attributes) {
    std::size_t i = 0;
    while (i < attributes.size()) {
        while (i < attributes.size() && (is_space(attributes[i]) || attributes[i] == '/')) ++i;
        const std::size_t name_start = i;
        while (i < attributes.size() && !is_space(attributes[i]) && attributes[i] != '=' &&
               attributes[i] != '/')
            ++i;
        std::string name;
        for (char c : attributes.substr(name_start, i - name_start)) name.push_back(lower(c));
        if (name == "src") return true;
        while (i < attributes.size() && is_space(attributes[i])) ++i;
        // The value is consumed here so that its text is not read as a name: data-x="a src" does
        // not count as a src attribute.
        if (i < attributes.size() && attributes[i] == '=') {
            ++i;
            while (i < attributes.size() && is_space(attributes[i])) ++i;
            if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
                const char quote = attributes[i++];
                while (i < attributes.size() && attributes[i] != quote) ++i;
                // Steps over the closing quote. If the quote never closes, i ends one past the
                // size, and the bounds checks then end the loop.
                ++i;
            } else {
                while (i < attributes.size() && !is_space(attributes[i])) ++i;
            }
        }
    }
    return false;
}

// The '>' that ends the start tag beginning at `from`, skipping quoted attribute values.
std::size_t end_of_start_tag(std::string_view html, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < html.size(); ++i) {
        if (quote != 0) {
            if (html[i] == quote) quote = 0;
        } else if (html[i] == '"' || html[i] == '\'') {
            quote = html[i];
        } else if (html[i] == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
    std::vector<std::string_view> scripts;
    std::size_t position = 0;
    while ((position = find_tag(html, "<script", position)) != std::string_view::npos) {
        // 7 is the length of "<script". For "<script>a</script>" the attributes start at 7,
        // tag_end is 7 and close is 9, giving empty attributes and the body "a".
        const std::size_t attributes_start = position + 7;
        const std::size_t tag_end = end_of_start_tag(html, attributes_start);
        if (tag_end == std::string_view::npos) break;
        const std::size_t close = find_tag(html, "</script", tag_end + 1);
        // An unclosed script ends the scan, but those found earlier are still returned.
        if (close == std::string_view::npos) break;
        if (!has_src_attribute(html.substr(attributes_start, tag_end - attributes_start))) {
            scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        }
        // Resuming past "</script" (8 characters) keeps a "<script" inside a body from being taken
        // as another element.
        position = close + 8;
    }
    return scripts;
}

std::string normalize_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        // Skips the LF of a CR LF pair, so "a\r\n\rb" becomes "a\n\nb".
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

std::string csp_hash_source(std::string_view text) {
    const auto digest = sha256(text);
    return "sha256-" + base64(digest.data(), digest.size());
}

}  // namespace orvanta::pagegen
