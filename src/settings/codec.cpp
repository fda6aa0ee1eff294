// SPDX-License-Identifier: MIT
// The settings file format. Decoding is strict, driven by nlohmann::json's SAX interface so that
// a repeated "language" key is seen (a DOM parse would silently keep the last one).
#include <nlohmann/json.hpp>

#include "settings/codec_detail.hpp"
#include "settings/config.hpp"

namespace orvanta::settings {

namespace {

using json = nlohmann::json;

// Accepts exactly one top-level object holding "language" once, as a string; skips any other
// key with any value. Every handler returning false stops the parse as a failure.
class StrictConfigReader final : public nlohmann::json_sax<json> {
public:
    std::optional<std::string> language;

    bool null() override { return scalar(false); }
    bool boolean(bool) override { return scalar(false); }
    bool number_integer(number_integer_t) override { return scalar(false); }
    bool number_unsigned(number_unsigned_t) override { return scalar(false); }
    bool number_float(number_float_t, const string_t&) override { return scalar(false); }
    bool binary(binary_t&) override { return scalar(false); }
    bool string(string_t& value) override {
        if (depth_ == 1 && expecting_language_) language = value;
        return scalar(true);
    }
    bool start_object(std::size_t) override {
        if (depth_ == 0 && seen_top_) return false;
        if (!container_allowed()) return false;
        seen_top_ = true;
        ++depth_;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ != 1) return true;
        if (name != "language") return true;
        if (language_key_seen_) return false;  // the key twice
        language_key_seen_ = true;
        expecting_language_ = true;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return false;  // the file must be an object
        if (!container_allowed()) return false;
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // A scalar value: at the top it is not an object; as the "language" value only a string will do.
    bool scalar(bool is_string) {
        if (depth_ == 0) return false;
        if (depth_ == 1 && expecting_language_) {
            expecting_language_ = false;
            return is_string;
        }
        return true;
    }
    bool container_allowed() {
        if (depth_ == 1 && expecting_language_) return false;  // "language": {…} or […]
        return true;
    }

    int depth_ = 0;
    bool seen_top_ = false;
    bool language_key_seen_ = false;
    bool expecting_language_ = false;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::optional<AppConfig> decode_config(std::string_view text) {
    // nlohmann's lexer skips a leading byte-order mark; the file format does not allow one.
    if (text.starts_with(kByteOrderMark)) return std::nullopt;
    // nlohmann's lexer takes a NUL byte for the end of the input and would ignore what follows.
    // JSON never holds a raw NUL (inside a string it must be escaped), so it is simply invalid.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    StrictConfigReader reader;
    const bool parsed = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true);
    if (!parsed || !reader.language) return std::nullopt;
    return AppConfig{std::move(*reader.language)};
}

Result<std::string> try_encode_config(const AppConfig& config) {
    try {
        return json{{"language", config.language}}.dump(2);
    } catch (const json::exception& error) {
        // what() starts with "[json.exception.type_error.316] "; the rest is the useful part.
        std::string_view message = error.what();
        if (const auto end = message.find("] "); message.starts_with('[') && end != std::string_view::npos) {
            message.remove_prefix(end + 2);
        }
        return Error{std::string(message)};
    }
}

std::string encode_config(const AppConfig& config) {
    // Never throws: bytes that are not UTF-8 become U+FFFD. save_config uses the strict form.
    return json{{"language", config.language}}.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace orvanta::settings
