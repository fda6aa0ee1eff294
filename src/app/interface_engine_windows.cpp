// SPDX-License-Identifier: MIT
#include "app/interface_engine.hpp"
#include "shell/win32/engine_start.hpp"

namespace orvanta::app {

void prepare_interface_engine(const std::string& application) {
    shell::win32::set_engine_data_folder_name(application);
}

// A plain hand-over to the shell's Win32 code: `language` goes through unchanged and no result
// comes back to the caller.
void tell_user_interface_failed(const std::string& language) {
    shell::win32::tell_user_of_engine_start_failure(language);
}

}  // namespace orvanta::app
