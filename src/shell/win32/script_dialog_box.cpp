// SPDX-License-Identifier: MIT
#include "shell/win32/script_dialog_box.hpp"

#include <algorithm>
#include <vector>

namespace orvanta::shell::win32 {

using platform::win32::narrow;
using platform::win32::widen;

namespace {

// These must differ from IDOK (1) and IDCANCEL (2), as all the controls share one dialog.
constexpr WORD kTextId = 100;
constexpr WORD kFieldId = 101;
// Dialog units: a message line is 8 high; the text area is never taller than this many lines
// (a longer message is cut there).
constexpr short kWidth = 260, kMargin = 7, kLine = 8, kMostLines = 24, kButtonWidth = 50, kButtonHeight = 14;

// A DLGTEMPLATE and its items, written out as the dialog manager reads them: WORDs, each item on
// a DWORD boundary, classes by their predefined atoms.
class DialogTemplate {
public:
    // Writes the fixed header; the items must follow it directly, through add. DS_SETFONT is what
    // makes the dialog manager expect a font size and name after the title.
    DialogTemplate(const std::wstring& title, short width, short height) {
        const DWORD style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
        put_dword(style);
        put_dword(0);
        // The item count sits after the two DWORDs, at index 4. It starts at 0 and add raises it,
        // so it matches the items written.
        count_at_ = words_.size();
        words_.insert(words_.end(), {0, 0, 0, static_cast<WORD>(width), static_cast<WORD>(height)});
        words_.insert(words_.end(), {0, 0});  // no menu, the standard class
        put_text(title);
        words_.push_back(8);  // the font's size in points, then its name
        put_text(L"MS Shell Dlg");
    }
    void add(WORD atom, DWORD style, short x, short y, short width, short height, WORD id,
             const std::wstring& text) {
        // An even number of WORDs so far means the next one starts on a DWORD boundary; an odd
        // number needs one WORD of padding.
        if (words_.size() % 2 != 0) words_.push_back(0);
        put_dword(style | WS_CHILD | WS_VISIBLE);
        put_dword(0);
        words_.insert(words_.end(), {static_cast<WORD>(x), static_cast<WORD>(y), static_cast<WORD>(width),
                                     static_cast<WORD>(height), id, 0xFFFF, atom});
        put_text(text);
        words_.push_back(0);  // no creation data
        ++words_[count_at_];
    }
    // Valid only until the next add, which may move the storage.
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    // Low word first, as a DWORD lies in memory on Windows.
    void put_dword(DWORD value) {
        words_.push_back(LOWORD(value));
        words_.push_back(HIWORD(value));
    }
    void put_text(const std::wstring& text) {
        words_.insert(words_.end(), text.begin(), text.end());
        words_.push_back(0);
    }
    // DWORD-aligned, as the template must be (vector<WORD>'s storage comes from operator new).
    std::vector<WORD> words_;
    std::size_t count_at_ = 0;
};

// Shared between show_script_dialog_box and the dialog procedure: the first two fields go in,
// `entered` comes out. It lives on the caller's stack, which is enough because the dialog is
// modal.
struct Shown {
    std::wstring default_text;
    bool field = false;
    std::wstring entered;
};

INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: {
            ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
            const auto* shown = reinterpret_cast<const Shown*>(lparam);
            // TRUE leaves the first focus to the dialog manager.
            if (!shown->field) return TRUE;
            // The default text is selected whole, so that typing replaces it.
            HWND field = ::GetDlgItem(dialog, kFieldId);
            ::SetWindowTextW(field, shown->default_text.c_str());
            ::SendMessageW(field, EM_SETSEL, 0, -1);
            ::SetFocus(field);
            return FALSE;  // the focus was set here
        }
        case WM_COMMAND:
            // IDCANCEL also comes from Escape and the caption's close button, even when the dialog
            // has no Cancel button.
            if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
                auto* shown = reinterpret_cast<Shown*>(::GetWindowLongPtrW(dialog, DWLP_USER));
                if (LOWORD(wparam) == IDOK && shown->field) {
                    HWND field = ::GetDlgItem(dialog, kFieldId);
                    // One more than the length, for the null that GetWindowTextW writes; the
                    // resize then drops it. "abc" takes a buffer of 4, 3 characters are copied and
                    // the size becomes 3.
                    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(field)) + 1, L'\0');
                    text.resize(static_cast<std::size_t>(
                        ::GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
                    shown->entered = std::move(text);
                }
                ::EndDialog(dialog, LOWORD(wparam));
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

// Static controls want CR LF between lines.
std::wstring with_line_breaks(const std::string& message) {
    std::wstring text;
    for (const wchar_t c : widen(message)) {
        if (c == L'\n') text += L'\r';
        text += c;
    }
    return text;
}

}  // namespace

// Returns nullopt unless OK ended the dialog. After OK it returns the field's text, or an empty
// string when there was no field.
ScriptDialogAnswer show_script_dialog_box(HWND owner, const policy::ScriptDialogDecision& shown,
                                          const std::string& default_text) {
    const std::wstring message = with_line_breaks(shown.message);
    const auto lines = static_cast<short>(std::clamp<std::size_t>(
        static_cast<std::size_t>(std::count(message.begin(), message.end(), L'\n')) + 1, 1, kMostLines));
    const short inner = kWidth - 2 * kMargin;
    short y = kMargin;
    const short text_height = static_cast<short>(lines * kLine + 2);
    const short field_y = static_cast<short>(y + text_height + 4);
    // For a one-line message the text is 10 high and field_y is 21. With a field the buttons start
    // at 42 and the dialog is 63 high; without one they start at 24 and it is 45 high.
    const short buttons_y = static_cast<short>(shown.text_field ? field_y + 14 + 7 : field_y + 3);
    DialogTemplate layout(widen(shown.title), kWidth,
                          static_cast<short>(buttons_y + kButtonHeight + kMargin));
    // SS_NOPREFIX shows an '&' in the message as it is instead of underlining the next character.
    layout.add(0x0082, SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, kMargin, y, inner, text_height, kTextId,
               message);
    if (shown.text_field)
        layout.add(0x0081, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, kMargin, field_y, inner, 14, kFieldId,
                   L"");
    // Buttons are placed from the right edge leftwards. The first starts at 203; when Cancel takes
    // that place, OK moves to 149.
    short x = static_cast<short>(kWidth - kMargin - kButtonWidth);
    if (shown.question) {
        layout.add(0x0080, BS_PUSHBUTTON | WS_TABSTOP, x, buttons_y, kButtonWidth, kButtonHeight, IDCANCEL,
                   L"Cancel");
        x = static_cast<short>(x - kButtonWidth - 4);
    }
    layout.add(0x0080, BS_DEFPUSHBUTTON | WS_TABSTOP, x, buttons_y, kButtonWidth, kButtonHeight, IDOK, L"OK");

    Shown state{widen(default_text), shown.text_field, {}};
    // Blocks until EndDialog, whose value it returns. A dialog that could not be created gives 0
    // or -1, which is not IDOK either and so counts as no answer.
    const INT_PTR chosen = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), layout.get(), owner,
                                                     dialog_procedure, reinterpret_cast<LPARAM>(&state));
    if (chosen != IDOK) return std::nullopt;
    return narrow(state.entered);
}

}  // namespace orvanta::shell::win32
