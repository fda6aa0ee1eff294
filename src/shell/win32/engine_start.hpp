// SPDX-License-Identifier: MIT
// The page engine's start, seen from the program: the name of its data folder, set before the
// first window, and a failure to start it, kept so that the user can be told. A windowed
// program's standard error is usually nowhere, so after the fatal line the user gets a message
// box in the interface language.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta::shell::win32 {

// The engine's user data go to %LOCALAPPDATA%\<name> (the folder beside the executable may not be
// writable). Set by the program before building the shell; "Orvanta" until then.
void set_engine_data_folder_name(std::string name);
std::string engine_data_folder_name();

struct EngineStartFailure {
    // The runtime (Microsoft Edge WebView2) is not installed.
    bool runtime_missing = false;
    // Otherwise what the engine (or the system) said, one line.
    std::string engine_text;
};

// Kept for the rest of the process; a later failure replaces an earlier one.
void record_engine_start_failure(EngineStartFailure failure);
std::optional<EngineStartFailure> engine_start_failure();

// The message box's text ("en": English; any other language: French).
std::wstring engine_start_failure_text(const EngineStartFailure& failure, std::string_view language);

// Shows the box titled "Orvanta" when a failure was recorded and waits until it is answered;
// nothing otherwise.
void tell_user_of_engine_start_failure(std::string_view language);

}  // namespace orvanta::shell::win32
