// SPDX-License-Identifier: MIT
// The notice a window shows when its page keeps losing its web process: one sentence and a
// reload button, in the interface language. It stays usable without its style and runs nothing.
#include <string>
#include <string_view>

#include "shell/core/page_recovery.hpp"
#include "shell/notice_document.hpp"

namespace orvanta::shell {

namespace {
constexpr NoticeTexts kFrench{"L'affichage d'Orvanta s'est arrêté plusieurs fois.", "Recharger"};
constexpr NoticeTexts kEnglish{"Orvanta's display stopped several times.", "Reload"};
}  // namespace

NoticeTexts notice_texts(std::string_view language) { return language == "en" ? kEnglish : kFrench; }

std::string notice_page(std::string_view language, std::string_view page_address,
                        std::string_view style_nonce) {
    const NoticeTexts texts = notice_texts(language);
    return notice_document(language, texts.message, NoticeLink{texts.button, page_address}, style_nonce);
}

}  // namespace orvanta::shell
