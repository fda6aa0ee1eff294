// SPDX-License-Identifier: MIT
// The page engine as the program sees it, where it differs by system: the name of its data folder,
// given before the shell is built, and what the user is told when the shell could not be built. On
// Windows a windowed program's standard error is usually nowhere, so an engine that could not
// start (WebView2's runtime missing) is also told in a message box.
#pragma once

#include <string>

namespace orvanta::app {

void prepare_interface_engine(const std::string& application);

// After the fatal line of a failed build of the shell.
void tell_user_interface_failed(const std::string& language);

}  // namespace orvanta::app
