// SPDX-License-Identifier: MIT
#include "server/server_names.hpp"

namespace orvanta::server {

// Supplies the Linux executable names, without extension, for matching processes exactly.
ServerNames server_names() { return {"orvanta_backend-x86_64-unknown-linux-gnu", "orvanta_backend"}; }

}  // namespace orvanta::server
