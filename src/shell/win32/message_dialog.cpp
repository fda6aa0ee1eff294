// SPDX-License-Identifier: MIT
// Questions over a window: a task dialog owned by the window, with the question's own buttons.
// A task dialog runs a modal loop of its own, so it is not shown from inside the task that asked
// for it (tasks posted meanwhile would wait for the answer) but from a one-shot thread timer,
// which the main loop dispatches like any message.
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "shell/win32/backend_win32.hpp"

// After windows.h, which defines the types it uses.
#include <commctrl.h>

namespace orvanta::shell::win32 {

using platform::win32::widen;

namespace {

constexpr int kFirstButtonId = 100;

struct Pending {
    std::weak_ptr<Win32Backend> backend;
    detail::WindowId window = 0;
    Question question;
    QuestionAnswer answered;
};

// Main thread only: the questions waiting for their timer.
std::map<UINT_PTR, Pending>& pending_questions() {
    static std::map<UINT_PTR, Pending> pending;
    return pending;
}

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Only version 6 of the common controls has task dialogs, and a program runs with it only when its
// manifest asks for it: looked up rather than imported, so a program without one still starts.
TaskDialogIndirectFunction task_dialog_function() {
    HMODULE controls = ::LoadLibraryW(L"comctl32.dll");
    if (controls == nullptr) return nullptr;
    return reinterpret_cast<TaskDialogIndirectFunction>(
        reinterpret_cast<void*>(::GetProcAddress(controls, "TaskDialogIndirect")));
}

// The chosen button's index, or nullopt when the dialog went without one (its owner destroyed).
std::optional<std::size_t> show_task_dialog(TaskDialogIndirectFunction show, HWND owner,
                                            const Question& question) {
    const std::wstring title = widen(question.title);
    const std::wstring text = widen(question.text);
    std::vector<std::wstring> labels;
    for (const std::string& label : question.buttons) labels.push_back(widen(label));
    std::vector<TASKDIALOG_BUTTON> buttons;
    for (std::size_t index = 0; index < labels.size(); ++index) {
        buttons.push_back({kFirstButtonId + static_cast<int>(index), labels[index].c_str()});
    }
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    // Without TDF_ALLOW_DIALOG_CANCELLATION neither Escape nor a close button answers: the
    // question needs one of its buttons.
    config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszContent = text.c_str();
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.data();
    config.nDefaultButton = kFirstButtonId + static_cast<int>(question.default_button);
    int chosen = 0;
    if (FAILED(show(&config, &chosen, nullptr, nullptr))) return std::nullopt;
    if (chosen < kFirstButtonId || chosen >= kFirstButtonId + static_cast<int>(buttons.size()))
        return std::nullopt;
    return static_cast<std::size_t>(chosen - kFirstButtonId);
}

// Without task dialogs: a message box whose OK and Cancel stand for the first two buttons, named
// in its text.
std::optional<std::size_t> show_message_box(HWND owner, const Question& question) {
    std::string text = question.text + "\n";
    const char* keys[] = {"OK", "Cancel"};
    for (std::size_t index = 0; index < question.buttons.size() && index < 2; ++index) {
        text += std::string("\n") + keys[index] + ": " + question.buttons[index];
    }
    const UINT default_button = question.default_button == 1 ? MB_DEFBUTTON2 : MB_DEFBUTTON1;
    const int chosen = ::MessageBoxW(owner, widen(text).c_str(), widen(question.title).c_str(),
                                     MB_OKCANCEL | MB_ICONWARNING | default_button);
    if (chosen == IDOK) return 0;
    if (chosen == IDCANCEL) return 1;
    return std::nullopt;
}

void CALLBACK show_pending(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    auto found = pending_questions().find(timer);
    if (found == pending_questions().end()) return;
    Pending pending = std::move(found->second);
    pending_questions().erase(found);
    auto backend = pending.backend.lock();
    HWND owner = backend ? backend->hwnd_of(pending.window) : nullptr;
    if (owner == nullptr) return;  // gone before it could be asked
    const TaskDialogIndirectFunction task_dialog = task_dialog_function();
    std::optional<std::size_t> answer = task_dialog != nullptr
                                            ? show_task_dialog(task_dialog, owner, pending.question)
                                            : show_message_box(owner, pending.question);
    // A window closed while the question showed takes the question with it: no answer.
    backend = pending.backend.lock();
    if (!backend || backend->hwnd_of(pending.window) == nullptr) answer.reset();
    if (pending.answered) pending.answered(answer);
}

}  // namespace

void Win32Backend::ask_impl(Win32WindowRecord& window, const Question& question, QuestionAnswer answered) {
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 0, show_pending);
    if (timer == 0) return;
    pending_questions()[timer] =
        Pending{weak_self<Win32Backend>(), window.ref->id, question, std::move(answered)};
}

}  // namespace orvanta::shell::win32
