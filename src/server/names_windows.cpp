// SPDX-License-Identifier: MIT
#include "server/server_names.hpp"

namespace orvanta::server {

// Supplies the Windows executable names, .exe included, for matching processes exactly.
ServerNames server_names() { return {"orvanta_backend-x86_64-pc-windows-msvc.exe", "orvanta_backend.exe"}; }

}  // namespace orvanta::server
