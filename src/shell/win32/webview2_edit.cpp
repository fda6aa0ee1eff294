// SPDX-License-Identifier: MIT
// The menu bar's edit items on a WebView2 page. The engine has no edit commands of its own, and a
// page's clipboard is out of a script's reach unless the user has just acted in the page (which a
// pick in the native menu is not), so the shell carries the text itself: Copy and Cut read the
// selection with a script and put it on the clipboard, Paste types the clipboard's text into the
// focused field (insertText, which needs no clipboard access). Keys typed in the page never come
// here: Ctrl+X/C/V/A go to the page first and the engine does them itself.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "platform/windows/win32.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/win32/webview2_completion.hpp"
#include "shell/win32/webview2_view.hpp"

namespace orvanta::shell::win32::webview2 {

namespace {

// The selected text of the focused field, or of the document; Cut takes it out of an editable
// field and gives nothing anywhere else (nothing can be cut there).
constexpr const char* kSelectionScript = R"JS((function (cut) {
  const field = document.activeElement;
  const editable = field !== null && (field.isContentEditable ||
      ((field.tagName === 'INPUT' || field.tagName === 'TEXTAREA') && !field.readOnly && !field.disabled));
  let text;
  if (field !== null && typeof field.selectionStart === 'number' && typeof field.value === 'string')
    text = field.value.slice(field.selectionStart, field.selectionEnd);
  else
    text = String(window.getSelection());
  if (!cut) return text;
  if (!editable || text === '') return '';
  document.execCommand('delete');
  return text;
}))JS";

void put_on_clipboard(HWND owner, const std::wstring& text) {
    if (!::OpenClipboard(owner)) return;
    ::EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* at = ::GlobalLock(memory)) {
            std::memcpy(at, text.c_str(), bytes);
            ::GlobalUnlock(memory);
            if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) ::GlobalFree(memory);
        } else {
            ::GlobalFree(memory);
        }
    }
    ::CloseClipboard();
}

std::optional<std::wstring> clipboard_text(HWND owner) {
    if (!::OpenClipboard(owner)) return std::nullopt;
    std::optional<std::wstring> text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* at = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = std::wstring(at);
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

}  // namespace

void WebView2View::edit(PredefinedItem item) {
    switch (item) {
        case PredefinedItem::SelectAll:
            eval("document.execCommand('selectAll');");
            return;
        case PredefinedItem::Paste: {
            const std::optional<std::wstring> text = clipboard_text(parent_);
            if (!text || text->empty()) return;
            eval("document.execCommand('insertText', false, " +
                 bridge::to_json_text(nlohmann::json(platform::win32::narrow(*text))) + ");");
            return;
        }
        case PredefinedItem::Cut:
        case PredefinedItem::Copy: {
            const std::string script = std::string(kSelectionScript) +
                                       (item == PredefinedItem::Cut ? "(true);" : "(false);");
            HWND owner = parent_;
            view_->ExecuteScript(
                platform::win32::widen(script).c_str(),
                make_handler<ScriptRun>([owner](HRESULT result, const wchar_t* json) {
                    if (FAILED(result) || json == nullptr) return;
                    const auto value = nlohmann::json::parse(platform::win32::narrow(json), nullptr, false);
                    if (!value.is_string() || value.get_ref<const std::string&>().empty()) return;
                    put_on_clipboard(owner, platform::win32::widen(value.get_ref<const std::string&>()));
                }).Get());
            return;
        }
    }
}

}  // namespace orvanta::shell::win32::webview2
