// SPDX-License-Identifier: MIT
#include "settings/config.hpp"

#include "platform/log.hpp"
#include "common/log_text.hpp"
#include "platform/platform.hpp"
#include "settings/base_folder.hpp"
#include "settings/codec_detail.hpp"

namespace orvanta::settings {

namespace {

std::filesystem::path base_folder() {
    for (const BaseFolderSource& source : base_folder_sources()) {
        // A variable set to the empty text still counts unless its source says otherwise: the
        // path then becomes relative.
        if (auto value = platform::environment_variable(source.variable)) {
            if (value->empty() && source.empty_means_unset) continue;
            std::filesystem::path folder = platform::path_from_utf8(*value);
            if (!source.subfolder.empty()) folder /= platform::path_from_utf8(source.subfolder);
            return folder;
        }
    }
    return platform::path_from_utf8(".");
}

AppConfig default_config() {
    log::out("[Config] Using default config (fr)");
    return AppConfig{};
}

}  // namespace

std::filesystem::path config_path() {
    return base_folder() / platform::path_from_utf8("Orvanta") / platform::path_from_utf8("config.json");
}

AppConfig load_config() {
    // Every failure, whatever its cause, falls back to the default without saying why.
    auto text = platform::read_file(config_path());
    if (!text) return default_config();
    std::optional<AppConfig> config = decode_config(text.value());
    if (!config) return default_config();
    log::out("[Config] Loaded language: " + log::escape_controls(config->language));
    return std::move(*config);
}

Result<void> save_config(const AppConfig& config) {
    const std::filesystem::path path = config_path();
    if (auto made = platform::create_directories(path.parent_path()); !made) {
        return Error{"Failed to create config directory: " + made.error()};
    }
    auto text = try_encode_config(config);
    if (!text) return Error{"Failed to serialize config: " + text.error()};
    // Written atomically: a failure leaves the previous file as it was, never half written.
    if (auto written = platform::write_file_atomic(path, text.value()); !written) {
        return Error{"Failed to write config: " + written.error()};
    }
    log::out("[Config] Saved language: " + log::escape_controls(config.language));
    return {};
}

}  // namespace orvanta::settings
