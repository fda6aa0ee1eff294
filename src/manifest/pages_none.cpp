// SPDX-License-Identifier: MIT
// The Windows build's stand-in for the compiled-in pages: the page generator is a program of the
// build machine and Brotli has no mingw-w64 build here, so no page is compiled in yet and every
// lookup answers "not found" (docs/windows.md, remaining work). The windows take their icon from
// the program's resources instead.
#include "manifest/manifest.hpp"

namespace orvanta::manifest {

std::optional<shell::CompiledPage> compiled_page(std::string_view) { return std::nullopt; }

Icon window_icon() { return Icon{nullptr, 0, 0}; }

}  // namespace orvanta::manifest
