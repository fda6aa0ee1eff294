// SPDX-License-Identifier: MIT
// Decoding a page command's named arguments, every one of which is a JSON string.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace orvanta::commands {

// The values of `keys` from `args`, in the order of `keys`. The first key that is absent or not
// a string decides the error: "command NAME missing required key KEY", or
// "invalid args `KEY` for command `NAME`: invalid type: …, expected a string".
// Keys not listed are ignored.
Result<std::vector<std::string>> decode_string_arguments(std::string_view command, const nlohmann::json& args,
                                                         std::span<const std::string_view> keys);

// How a JSON value is named when it is not what was expected: "integer `5`", "null", "map"…
std::string describe_unexpected(const nlohmann::json& value);

}  // namespace orvanta::commands
