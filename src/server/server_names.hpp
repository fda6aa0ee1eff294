// SPDX-License-Identifier: MIT
// The analysis server's executable names, in one place: "orvanta_backend" + "-" + target
// triple + executable suffix (the long name), and the older "orvanta_backend" + suffix (the short
// name). Each platform's pair is in its own source file, chosen in CMake.
#pragma once

#include <string_view>

namespace orvanta::server {

struct ServerNames {
    std::string_view long_name;
    std::string_view short_name;
};

// This platform's names; the long name is looked for, and ended, first.
ServerNames server_names();

}  // namespace orvanta::server
