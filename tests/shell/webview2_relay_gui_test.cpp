// SPDX-License-Identifier: MIT
// WebView2's relay and the page script, run for real in a JavaScript engine: WebKit's, in a plain
// web view whose page is given a channel shaped as WebView2's window.chrome.webview. The test
// plays the shell: it reads what the relay posts and writes the answers with the same functions
// the WebView2 web view uses, so the relay and the shell's side are checked against each other.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/bridge/bridge.hpp"
#include "shell/core/webview2_relay.hpp"

namespace orvanta::shell {
namespace {

using nlohmann::json;

// WebView2's channel as a page sees it: postMessage of strings to the host, and 'message' events
// with the host's strings. Here the host is the test, behind WebKit's message handler.
constexpr const char* kChannel = R"JS(
(function () {
  const target = new EventTarget();
  window.chrome = { webview: {
    postMessage: function (text) { window.webkit.messageHandlers.host.postMessage(text); },
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  } };
  window.__answer = function (text) { target.dispatchEvent(new MessageEvent('message', { data: text })); };
})();
)JS";

// The page: a few calls, an asset address with the key handed to it, a long call (sent in pieces),
// an event, then its findings.
constexpr const char* kPage = R"HTML(<!doctype html><script>
(async () => {
  const r = {};
  r.echo = await orvanta.invoke('echo', { text: 'h\u00e9llo "q" 1:0' });
  r.asset = orvanta.asset.url('/tmp/a b.png');
  try { await orvanta.invoke('fail'); } catch (e) { r.error = e.message; }
  // Over two pieces of 1 Mi characters: sent in pieces, the answer a long text.
  r.long = (await orvanta.invoke('echo', { text: 'x'.repeat(2500000) })).text.length;
  await orvanta.event.listen('news', function (event) {
    r.event = event.payload;
    window.webkit.messageHandlers.report.postMessage(JSON.stringify(r));
  });
  window.webkit.messageHandlers.report.postMessage('listening');
})();
</script>)HTML";

constexpr const char* kDocumentValue = "0123456789abcdef0123456789abcdef";
const std::string kAssetKey(64, 'a');

struct Host {
    WebKitWebView* view = nullptr;
    GMainLoop* loop = nullptr;
    std::vector<std::string> kinds;             // r or p, as the relay posted them
    std::vector<bridge::RequestPiece> pieces;   // of the request being sent in pieces
    std::vector<std::string> reports;
    bool committed = false;
};

void evaluate(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// The shell's side: the request checked for the document value and answered.
CommandResult answer_request(const std::string& whole) {
    const auto request = bridge::request_of_document(whole, kDocumentValue);
    if (!request) return make_error(std::string(bridge::kStaleDocumentError));
    const json call = json::parse(*request);
    if (call["kind"] == "listen") return json(nullptr);
    if (call["command"] == "fail") return make_error("it failed: 1:0");
    return call["args"];
}

void on_host_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& host = *static_cast<Host*>(data);
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    auto message = core::read_webview2_relay_message(std::make_shared<const std::string>(text));
    g_free(text);
    ASSERT_TRUE(message.has_value());
    CommandResult answer = json(nullptr);
    if (auto* piece = std::get_if<core::RelayPiece>(&message->message)) {
        host.kinds.push_back("p");
        EXPECT_EQ(piece->document, kDocumentValue);
        host.pieces.push_back(piece->take());
    } else {
        host.kinds.push_back("r");
        bridge::RequestPiece last = std::get<core::RelayRequest>(message->message).message;
        std::string whole(last.get());
        if (!host.pieces.empty()) {
            // The last part comes as a request naming the value; the pieces before it do not.
            const auto rest = bridge::request_of_document(whole, kDocumentValue);
            ASSERT_TRUE(rest.has_value());
            host.pieces.push_back(bridge::RequestPiece(std::make_shared<std::string>(*rest), rest->data()));
            whole = std::string(kDocumentValue) + bridge::join_pieces(host.pieces);
            host.pieces.clear();
        }
        answer = answer_request(whole);
    }
    const std::string reply = core::webview2_relay_answer(message->number, answer);
    evaluate(host.view, "window.__answer(" + bridge::to_json_text(json(reply)) + ");");
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& host = *static_cast<Host*>(data);
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    host.reports.emplace_back(text);
    g_free(text);
    if (host.reports.back() == "listening") {
        // An event for another document is dropped; the one for this document arrives.
        evaluate(host.view, bridge::event_delivery_script("news", json("stale"), "ffffffffffffffffffffffffffffffff"));
        evaluate(host.view, bridge::event_delivery_script("news", json({{"n", 1}}), kDocumentValue));
    } else {
        g_main_loop_quit(host.loop);
    }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    static_cast<Host*>(data)->committed = true;
    evaluate(view, bridge::document_value_script(kDocumentValue));
    evaluate(view, bridge::asset_key_script(kAssetKey));
}

void add_page_world_script(WebKitUserContentManager* content, const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

TEST(WebView2Relay, CarriesCallsPiecesAnswersAndEventsBetweenThePageAndTheShell) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    Host host;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "host");
    webkit_user_content_manager_register_script_message_handler(content, "report");
    g_signal_connect(content, "script-message-received::host", G_CALLBACK(on_host_message), &host);
    g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), &host);
    // In the order the WebView2 web view adds them, after the engine's own channel.
    add_page_world_script(content, kChannel);
    add_page_world_script(content, bridge::webview2_relay_script());
    add_page_world_script(content, bridge::page_script_with_handed_asset_key());

    host.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    g_object_unref(content);
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(host.view));
    gtk_widget_show_all(window);
    g_signal_connect(host.view, "load-changed", G_CALLBACK(on_load_changed), &host);
    host.loop = g_main_loop_new(nullptr, FALSE);
    // The test's own bound on a page that never reports, so that a fault fails instead of hanging.
    const guint bound = g_timeout_add_seconds(60, [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, host.loop);
    webkit_web_view_load_html(host.view, kPage, "http://localhost/");
    g_main_loop_run(host.loop);
    g_source_remove(bound);

    ASSERT_EQ(host.reports.size(), 2u) << "the page did not report";
    const json r = json::parse(host.reports.back());
    EXPECT_EQ(r["echo"], json({{"text", "h\u00e9llo \"q\" 1:0"}}));
    EXPECT_EQ(r["error"], "it failed: 1:0");
    EXPECT_EQ(r["asset"], "orvanta-asset://localhost/" + kAssetKey + "/tmp/a%20b.png");
    EXPECT_EQ(r["long"], 2500000);
    EXPECT_EQ(r["event"], json({{"n", 1}}));
    const auto pieces = std::count(host.kinds.begin(), host.kinds.end(), "p");
    EXPECT_GE(pieces, 2) << "the long call was not sent in pieces";
    gtk_widget_destroy(window);
    g_main_loop_unref(host.loop);
}

}  // namespace
}  // namespace orvanta::shell
