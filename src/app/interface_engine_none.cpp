// SPDX-License-Identifier: MIT
// WebKitGTK: the shell names the engine's data folders from its configuration, and a failed start
// has its fatal line on the terminal or in the journal, where a GTK program's output goes.
#include "app/interface_engine.hpp"

namespace orvanta::app {

void prepare_interface_engine(const std::string&) {}

void tell_user_interface_failed(const std::string&) {}

}  // namespace orvanta::app
