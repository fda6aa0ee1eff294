// SPDX-License-Identifier: MIT
// The settings file: one user setting, the interface language, in <base>/Orvanta/config.json.
// Read afresh by every user; never cached. Main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace orvanta::settings {

struct AppConfig {
    std::string language = "fr";
};

// <LOCALAPPDATA | APPDATA | (Linux) XDG_CONFIG_HOME | $HOME/.config | "."> / "Orvanta" / "config.json".
// Touches no file and logs nothing.
std::filesystem::path config_path();

// Never fails: logs "[Config] Loaded language: <code>" or "[Config] Using default config (fr)".
AppConfig load_config();

// Creates the folder, writes the file atomically, logs "[Config] Saved language: <code>".
// Errors: "Failed to create config directory: …", "Failed to serialize config: …",
// "Failed to write config: …".
Result<void> save_config(const AppConfig& config);

// The strict decoder of the file format; nullopt when the text is not a valid settings file.
std::optional<AppConfig> decode_config(std::string_view text);
// Two-space indented, no newline after the closing brace.
std::string encode_config(const AppConfig& config);

}  // namespace orvanta::settings
