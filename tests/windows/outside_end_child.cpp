// SPDX-License-Identifier: MIT
// A console program with the Win32 shell and the stand-in web view, for the tests of ends from
// outside: one window titled "Orvanta outside end", an end handler that appends "end" to the
// journal file given as its argument, then keeps the window answering as a long stop sequence
// would, until the test has made its second request and says so with the file <journal>.go,
// then appends "end done". It writes "ready" once the shell is built and "exit <status>" when its
// loop has ended.
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "platform/windows/win32.hpp"

// After windows.h.
#include <shellapi.h>

#include "shell/shell.hpp"
#include "shell_support.hpp"

namespace {

void append(const std::wstring& journal, const std::string& line) {
    std::ofstream out(std::filesystem::path(journal), std::ios::app | std::ios::binary);
    out << line << '\n';
}

void dispatch_waiting_messages() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Dispatches messages (posted tasks, window messages) until `marker` exists (or a generous
// deadline passes), then once more: what was posted before the marker was made is handled here.
void keep_answering_until(const std::wstring& marker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES &&
           std::chrono::steady_clock::now() < deadline) {
        dispatch_waiting_messages();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    dispatch_waiting_messages();
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr || count != 2) return 2;
    const std::wstring journal = arguments[1];

    orvanta::shell::WindowDefinition window;
    window.label = "main";
    window.page = "index.html";
    window.title = "Orvanta outside end";
    window.width = 300;
    window.height = 200;
    window.menu = orvanta::shell::WindowMenu::OwnEmpty;
    orvanta::shell::ShellConfig config = orvanta::wintest::test_config({window});
    config.handlers.end_requested = [journal](orvanta::shell::Application&) {
        append(journal, "end");
        keep_answering_until(journal + L".go");
        append(journal, "end done");
    };
    auto built = orvanta::shell::build_shell(std::move(config));
    if (!built) {
        append(journal, "build failed: " + built.error());
        return 3;
    }
    append(journal, "ready");
    const int status = built.value()->run();
    append(journal, "exit " + std::to_string(status));
    return status;
}
