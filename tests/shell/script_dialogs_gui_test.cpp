// SPDX-License-Identifier: MIT
// alert, confirm and prompt in real windows under the test display: the admitted page's own
// dialogs carry the application's name; a frame's and a refused page's carry their origin, so
// they cannot speak as the application. The page still gets the user's answers.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "harness.hpp"

namespace orvanta::shell::testing {
namespace {

using nlohmann::json;

struct SeenDialog {
    std::string title;
    std::string text;
};

// Main thread: answers every script dialog as a user would (OK, a typed text for a prompt) and
// keeps its title and text.
gboolean answer_dialogs(gpointer data) {
    auto& seen = *static_cast<std::vector<SeenDialog>*>(data);
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget)) continue;
        if (g_object_get_data(G_OBJECT(widget), "answered") != nullptr) continue;
        g_object_set_data(G_OBJECT(widget), "answered", GINT_TO_POINTER(1));
        gchar* text = nullptr;
        g_object_get(widget, "text", &text, nullptr);
        const char* title = gtk_window_get_title(GTK_WINDOW(widget));
        seen.push_back({title != nullptr ? title : "", text != nullptr ? text : ""});
        g_free(text);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget));
        GList* children = gtk_container_get_children(GTK_CONTAINER(area));
        for (GList* child = children; child != nullptr; child = child->next) {
            if (GTK_IS_ENTRY(child->data)) gtk_entry_set_text(GTK_ENTRY(child->data), "typed");
        }
        g_list_free(children);
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
    }
    g_list_free(toplevels);
    return G_SOURCE_CONTINUE;
}

// A document that asks all three and reports the answers to its own server.
std::string asking_document(const std::string& who) {
    return "<!doctype html><html><body><script>\n"
           "alert('alert from " +
           who +
           "');\n"
           "const confirmed = confirm('confirm from " +
           who +
           "');\n"
           "const typed = prompt('prompt from " +
           who +
           "', 'default');\n"
           "fetch('/report', {method: 'POST', body: JSON.stringify({name: 'asked', confirmed, typed})});\n"
           "</script></body></html>";
}

// A frame that removes its own alert and tries a fresh frame's, hoping for an unmarked dialog.
constexpr const char* kEvadingFrame = R"(<!doctype html><html><body><script>
delete window.alert;
const fresh = document.createElement('iframe');
document.body.appendChild(fresh);
fresh.contentWindow.alert('alert from a fresh frame');
fetch('/report', {method: 'POST', body: JSON.stringify({name: 'asked', confirmed: true, typed: 'typed'})});
</script></body></html>)";

struct DialogCase {
    const char* name;
    const char* frame;      // the 127.0.0.1 document framed by an admitted localhost page; nullptr: none
    const char* main_host;  // the host of the main window's page
    bool titled_as_application;
};

void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

class ScriptDialogs : public ::testing::TestWithParam<DialogCase> {};

TEST_P(ScriptDialogs, AreTitledWithTheApplicationOnlyForTheAdmittedPage) {
    const DialogCase& c = GetParam();
    ShellRun run;
    PageServer server([&](json report) { run.add_report(std::move(report)); });
    std::string who = "the page";
    if (c.frame != nullptr) {
        server.put("/frame.html", c.frame);
        server.put("/page.html", "<!doctype html><html><body><iframe src=\"" +
                                     server.url("127.0.0.1", "/frame.html") + "\"></iframe></body></html>");
        who = "the frame";
    } else {
        server.put("/page.html", asking_document(who));
    }
    std::vector<SeenDialog> seen;
    run.config.handlers.setup = [&](Application&) -> Result<void> {
        g_timeout_add(20, answer_dialogs, &seen);
        return {};
    };
    run.add_window("main", server.url(c.main_host, "/page.html"));
    ASSERT_EQ(run.run(1, std::chrono::seconds(40)), "");
    ASSERT_FALSE(run.timed_out()) << "the page never reported";
    EXPECT_EQ(run.report("asked")["confirmed"], true);
    EXPECT_EQ(run.report("asked")["typed"], "typed");

    const std::string asker_origin = "http://" + std::string(c.frame != nullptr ? "127.0.0.1" : c.main_host) +
                                     ":" + std::to_string(server.port());
    const std::string expected_title = c.titled_as_application ? "Orvanta test" : asker_origin;
    ASSERT_FALSE(seen.empty());
    for (const SeenDialog& dialog : seen) {
        EXPECT_NE(dialog.text.find(" from "), std::string::npos) << dialog.text;  // no mark shows
        EXPECT_EQ(dialog.text.rfind("alert", 0) == 0 || dialog.text.rfind("confirm", 0) == 0 ||
                      dialog.text.rfind("prompt", 0) == 0,
                  true)
            << dialog.text;
        if (c.frame == kEvadingFrame)
            EXPECT_NE(dialog.title, "Orvanta test") << dialog.text;
        else
            EXPECT_EQ(dialog.title, expected_title) << dialog.text;
    }
    if (c.frame != kEvadingFrame) {
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].text, "alert from " + who);
        EXPECT_EQ(seen[2].text, "prompt from " + who);
    }
}

const std::string kFrameAsking = asking_document("the frame");

INSTANTIATE_TEST_SUITE_P(Cases, ScriptDialogs,
                         ::testing::Values(DialogCase{"TheAdmittedPage", nullptr, "localhost", true},
                                           DialogCase{"ARefusedPage", nullptr, "127.0.0.1", false},
                                           DialogCase{"AnotherOriginsFrameInTheAdmittedPage",
                                                      kFrameAsking.c_str(), "localhost", false},
                                           DialogCase{"AFrameEvadingItsOwnAlert", kEvadingFrame, "localhost",
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta::shell::testing
