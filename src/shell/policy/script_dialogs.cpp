// SPDX-License-Identifier: MIT
#include "shell/policy/script_dialogs.hpp"

#include <utility>

#include "common/log_text.hpp"
#include "platform/platform.hpp"

namespace orvanta::shell::policy {

std::string fresh_dialog_secret() {
    // Without randomness no secret at all: a mark of a known one (all zeros) could be forged by
    // any page, so every dialog is then taken for unmarked.
    Result<std::string> secret = platform::random_hex(16);
    return secret ? std::move(secret).value() : std::string();
}

// Reflect.apply and String are taken before the page could replace them; location and top
// cannot be replaced.
std::string dialog_marking_script(std::string_view secret) {
    // The secret is pasted unescaped into a JavaScript string literal, so it must hold no quote,
    // backslash or line break; hexadecimal digits meet that. What `mark` builds (secret, "top " or
    // "frame ", origin, line feed) is the format read_dialog_mark takes apart, so the two must
    // change together.
    return R"JS((() => {
  const secret = ")JS" +
           std::string(secret) + R"JS(";
  const apply = Reflect.apply;
  const text = String;
  const self = window;
  const mark = () => secret + (self === self.top ? "top " : "frame ") + self.location.origin + "\n";
  for (const name of ["alert", "confirm", "prompt"]) {
    const original = self[name];
    if (typeof original !== "function") continue;
    const marked = {
      [name](message, value) {
        const shown = mark() + (arguments.length > 0 ? text(message) : "");
        return apply(original, self, name === "prompt" && arguments.length > 1 ? [shown, value] : [shown]);
      },
    }[name];
    Object.defineProperty(self, name, { value: marked, writable: true, configurable: true, enumerable: true });
  }
})();
)JS";
}

DialogAsker read_dialog_mark(std::string_view message, std::string_view secret) {
    DialogAsker asker;
    asker.message = std::string(message);
    // An empty secret is a prefix of every message, so it has to be ruled out before the
    // comparison.
    if (secret.empty() || asker.message.compare(0, secret.size(), secret) != 0) return asker;
    const std::size_t end = asker.message.find('\n', secret.size());
    if (end == std::string::npos) return asker;
    std::string_view where = std::string_view(asker.message).substr(secret.size(), end - secret.size());
    constexpr std::string_view kTop = "top ", kFrame = "frame ";
    if (where.substr(0, kTop.size()) == kTop) {
        asker.top = true;
        where.remove_prefix(kTop.size());
    } else if (where.substr(0, kFrame.size()) == kFrame) {
        where.remove_prefix(kFrame.size());
    } else {
        // Neither word follows the secret: the text stays whole and `marked` stays false.
        return asker;
    }
    asker.marked = true;
    // `where` is a view into `asker.message`, so the origin must be copied out before the erase
    // below shifts that text.
    asker.origin = std::string(where);
    asker.message.erase(0, end + 1);
    return asker;
}

ScriptDialogDecision decide_script_dialog(const ScriptDialogRequest& request,
                                          std::string_view application_title) {
    ScriptDialogDecision decision;
    const bool leave_page = request.kind == ScriptDialogKind::LeavePage;
    // Only the leave-page question is cut short here; an alert, confirm or prompt raised during
    // unloading still gets a full decision.
    if (leave_page && request.page_unloading) {
        decision.answered_at_once = true;
        return decision;
    }
    DialogAsker asker = read_dialog_mark(request.message, request.secret);
    // Without a mark, only a leave-page question counts as the top document's. An unmarked alert
    // on an admitted page is therefore titled with the view's origin, not the application's name.
    const bool from_top = asker.marked ? asker.top : leave_page;
    if (from_top && request.page_admitted) {
        decision.title = std::string(application_title);
    } else if (asker.marked) {
        // The origin came in as message text, so control characters are escaped before it becomes
        // a title.
        decision.title = log::escape_controls(asker.origin);
    } else {
        decision.title = log::address_origin(request.view_address);
    }
    decision.message = std::move(asker.message);
    decision.question = request.kind != ScriptDialogKind::Alert;
    decision.text_field = request.kind == ScriptDialogKind::Prompt;
    return decision;
}

}  // namespace orvanta::shell::policy
