// SPDX-License-Identifier: MIT
#include "shell/win32/engine_start.hpp"

#include <mutex>
#include <utility>

#include "platform/windows/win32.hpp"

namespace orvanta::shell::win32 {

namespace {

// Keeps the process-wide record of the page engine's start, namely its data folder name and its
// last failure, and turns that failure into a message box. One mutex guards both values, and the
// accessors copy or move them under it, so no caller ever holds a reference into the shared state.
// The box works from such a copy, which means the lock is free while the user reads it.
struct EngineStartState {
    std::mutex mutex;
    std::string data_folder_name = "Orvanta";
    std::optional<EngineStartFailure> failure;
};

// A function-local static is built on first use, and the language makes that thread-safe, so the
// setters work even when called during another file's static initialization.
EngineStartState& state() {
    static EngineStartState instance;
    return instance;
}

// The three parts are joined with nothing in between, so `before` carries its own trailing space
// and `after` starts with the full stop.
struct FailureTexts {
    std::wstring_view before;   // up to the reason
    std::wstring_view missing;  // the reason when the runtime is not installed
    std::wstring_view after;    // from the end of the reason on
};

constexpr FailureTexts kFrench{
    L"Orvanta ne peut pas afficher son interface : ",
    L"le composant Microsoft Edge WebView2 n'est pas install\u00E9 sur cet ordinateur",
    L". Installez \u00AB Microsoft Edge WebView2 Runtime \u00BB, puis relancez Orvanta."};
constexpr FailureTexts kEnglish{L"Orvanta cannot show its interface: ",
                                L"the Microsoft Edge WebView2 component is not installed on this computer",
                                L". Install \"Microsoft Edge WebView2 Runtime\", then start Orvanta again."};

// The engine's text takes the reason's place before the sentence's own full stop.
std::wstring as_reason(std::string_view engine_text) {
    // An engine text such as "Access denied.\r\n" becomes "Access denied", and the full stop that
    // opens `after` then closes the sentence once, on the same line.
    std::wstring reason = platform::win32::widen(engine_text);
    while (!reason.empty() && (reason.back() == L'.' || reason.back() == L' ' || reason.back() == L'\r' ||
                               reason.back() == L'\n'))
        reason.pop_back();
    return reason;
}

}  // namespace

void set_engine_data_folder_name(std::string name) {
    std::lock_guard lock(state().mutex);
    state().data_folder_name = std::move(name);
}

std::string engine_data_folder_name() {
    std::lock_guard lock(state().mutex);
    return state().data_folder_name;
}

void record_engine_start_failure(EngineStartFailure failure) {
    std::lock_guard lock(state().mutex);
    state().failure = std::move(failure);
}

std::optional<EngineStartFailure> engine_start_failure() {
    std::lock_guard lock(state().mutex);
    return state().failure;
}

std::wstring engine_start_failure_text(const EngineStartFailure& failure, std::string_view language) {
    // The match is exact: "en-US" also gets the French text.
    const FailureTexts& texts = language == "en" ? kEnglish : kFrench;
    std::wstring text(texts.before);
    text += failure.runtime_missing ? std::wstring(texts.missing) : as_reason(failure.engine_text);
    text += texts.after;
    return text;
}

void tell_user_of_engine_start_failure(std::string_view language) {
    const std::optional<EngineStartFailure> failure = engine_start_failure();
    if (!failure) return;
    // No owner: no window of the program is left by now.
    ::MessageBoxW(nullptr, engine_start_failure_text(*failure, language).c_str(), L"Orvanta",
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace orvanta::shell::win32
