// SPDX-License-Identifier: MIT
// The WebView2 web view's page side against the stand-in engine: the bridge through the real
// Win32 shell (the relay's messages judged by the document that sent them and answered to it),
// the documents it commits, its scripts, the page's process ends and the edit items.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/win32.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/win32/engine_start.hpp"
#include "shell/win32/web_view.hpp"
#include "shell/win32/webview2_loader.hpp"
#include "shell_support.hpp"
#include "support.hpp"
#include "webview2_standin_engine.hpp"

namespace orvanta::wintest {
namespace {

namespace win32 = shell::win32;
namespace webview2 = shell::win32::webview2;

constexpr wchar_t kPage[] = L"orvanta://app/index.html";

class WebView2Page : public ::testing::Test {
protected:
    void SetUp() override {
        win32::set_engine_data_folder_name("Orvanta page test");
        webview2::set_environment_entry_point(standin::create_environment);
    }
    void TearDown() override { webview2::set_environment_entry_point(nullptr); }

    // The document value the shell last handed to the page, read from the script that did.
    static std::string document_value() {
        static const std::string head = "globalThis.__orvantaDocument = \"";
        for (auto at = standin::scripts_run().rbegin(); at != standin::scripts_run().rend(); ++at)
            if (at->starts_with(head)) return at->substr(head.size(), shell::bridge::kDocumentValueLength);
        return {};
    }
    // What the page is answered to the message it posts from `source`, at once or through the
    // thread's messages (calls run in turn on the backend's queue); nullopt when nothing is.
    static std::optional<std::string> answer_to(const std::wstring& source, const std::string& message) {
        const std::size_t before = standin::posted_messages().size();
        if (!standin::post_message(source, platform::win32::widen(message))) return std::nullopt;
        const bool answered = wait_until([&] {
            MSG waiting{};
            while (::PeekMessageW(&waiting, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&waiting);
            return standin::posted_messages().size() > before;
        });
        if (!answered) return std::nullopt;
        return standin::posted_messages().back();
    }
    // True when posting `message` reaches no part of the shell: nothing is answered, at once or
    // after the messages already waiting.
    static bool ignored(const std::optional<std::wstring>& message) {
        const std::size_t before = standin::posted_messages().size();
        if (!standin::post_message(kPage, message)) return false;
        MSG waiting{};
        while (::PeekMessageW(&waiting, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&waiting);
        return standin::posted_messages().size() == before;
    }

    TempFolder local_{L"-page-local"};
    ScopedVariable variable_{L"LOCALAPPDATA", local_.path().native()};
};

std::string invoke(int id, const std::string& text) {
    return R"({"id":)" + std::to_string(id) + R"(,"kind":"invoke","command":"echo","args":{"text":")" + text +
           R"("}})";
}

TEST_F(WebView2Page, BridgeCallsAreJudgedByTheDocumentThatSentThemAndAnsweredToIt) {
    shell::ShellConfig config = test_config({plain_window("main")});
    config.handlers.page_command = [](const std::string&, const nlohmann::json& args) -> shell::CommandResult {
        return nlohmann::json("echo " + args.value("text", std::string()));
    };
    auto built = shell::build_shell(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error();
    ASSERT_TRUE(standin::commit(kPage));
    const std::string first = document_value();
    ASSERT_EQ(first.size(), shell::bridge::kDocumentValueLength);

    EXPECT_EQ(answer_to(kPage, "r1:" + first + invoke(1, "abc")), "1:1\"echo abc\"");
    // A request in pieces: each piece answered null, the last part with the whole request's answer.
    EXPECT_EQ(answer_to(kPage, "p2:" + first + ":" + invoke(2, "de").substr(0, 20)), "2:1null");
    EXPECT_EQ(answer_to(kPage, "r3:" + first + invoke(2, "de").substr(20)), "3:1\"echo de\"");

    // The caller is the document that sent the message, whatever it says: another origin is refused.
    const auto foreign = answer_to(L"https://elsewhere.example/", "r4:" + first + invoke(4, "x"));
    ASSERT_TRUE(foreign.has_value());
    EXPECT_TRUE(foreign->starts_with("4:0page bridge access refused for the page https://elsewhere.example/"))
        << *foreign;

    // A move within the document keeps its value.
    ASSERT_TRUE(standin::move_within_document(L"orvanta://app/index.html#details"));
    EXPECT_EQ(answer_to(L"orvanta://app/index.html#details", "r5:" + first + invoke(5, "y")), "5:1\"echo y\"");

    // A new document: a new value, and the old document's calls are refused.
    ASSERT_TRUE(standin::commit(kPage));
    const std::string second = document_value();
    EXPECT_NE(second, first);
    EXPECT_EQ(answer_to(kPage, "r6:" + first + invoke(6, "z")),
              "6:0" + std::string(shell::bridge::kStaleDocumentError));
    EXPECT_EQ(answer_to(kPage, "r7:" + second + invoke(7, "z")), "7:1\"echo z\"");

    // Messages that are not the relay's are not answered: the page's own strings, and what is no
    // string at all.
    EXPECT_TRUE(ignored(L"hello"));
    EXPECT_TRUE(ignored(std::nullopt));

    // The engine's error page stands under the address that failed: no page of the application.
    ASSERT_TRUE(standin::commit(kPage, true));
    const std::string third = document_value();
    const auto error_page = answer_to(kPage, "r8:" + third + invoke(8, "e"));
    ASSERT_TRUE(error_page.has_value());
    EXPECT_TRUE(error_page->starts_with("8:0page bridge access refused for the page about:blank")) << *error_page;
}

}  // namespace
}  // namespace orvanta::wintest
