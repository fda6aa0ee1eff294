// SPDX-License-Identifier: MIT
// Inside the settings module: the encoder that reports text it cannot write as JSON.
#pragma once

#include <string>

#include "common/result.hpp"
#include "settings/config.hpp"

namespace orvanta::settings {

// The file text, or the encoder's description of why the record cannot be written.
Result<std::string> try_encode_config(const AppConfig& config);

}  // namespace orvanta::settings
