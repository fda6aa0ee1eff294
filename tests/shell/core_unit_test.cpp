// SPDX-License-Identifier: MIT
// The shell core's rules without a toolkit: a recording backend fills in every hook by writing
// down what it is asked, and each case drives the core as a native side would, then compares
// the journal (hooks asked, events reported, answers given) with what the rules promise. No
// display, no Wine.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "shell/bridge/bridge.hpp"
#include "shell/core/backend_of.hpp"

namespace orvanta::shell {
namespace {

// The record the core keeps for a window, widened by what a case needs to steer its page's unload.
struct RecordingWindow final : core::WindowRecord {
    // What make_window_impl does natively besides: report an event before the window is
    // registered (a toolkit's focus or move during creation).
    bool noisy = false;
    // The page's unload is held until the test lets it finish.
    bool hold_unload = false;
    // Filled by unload_page_impl when hold_unload is set; calling it lets the close go on. A case
    // moves it out first, so that the function does not run from inside a record its own call may
    // end.
    std::function<void()> unloaded;
};

// Stands where a toolkit would: the base class applies the rules and asks the hooks here, and each
// hook that matters to a case writes a line. What a toolkit would report later (a commit, a
// finished unload, a window gone) is reported from inside the hook itself, so a whole chain such
// as hide, unload, destroy, release runs within one call and its journal has one fixed order.
class RecordingBackend final : public core::BackendOf<RecordingWindow> {
public:
    // The wake function only notes that a wake-up was asked for; the tasks run later, when
    // run_loop_impl drains the queue.
    explicit RecordingBackend(ShellConfig config) : BackendOf(std::move(config)) {
        task_queue()->set_wake([this](const std::shared_ptr<core::TaskQueue>&) {
            write("wake");
            woken_ = true;
            return true;
        });
    }
    // The wake function reaches the journal and woken_ through a plain `this`, while the queue is
    // shared and may outlive the backend. Detaching here comes before those members are destroyed.
    ~RecordingBackend() override { task_queue()->detach(); }

    // The lock covers only the append and is never held while a hook calls back into the core, so
    // nested calls can write their own lines.
    void write(std::string line) {
        std::lock_guard lock(mutex_);
        journal_.push_back(std::move(line));
    }
    std::vector<std::string> journal() {
        std::lock_guard lock(mutex_);
        return journal_;
    }
    // Only for a label whose window still exists: neither lookup is checked for null. The same
    // holds for id(), so a case that talks to a closed window must take the id beforehand.
    RecordingWindow& window(const std::string& label) { return *find(find_window(label)->id); }
    detail::WindowId id(const std::string& label) const { return find_window(label)->id; }

protected:
    // The window belongs to the core only once it is returned. The title "noisy" makes this hook
    // report a focus and a move before that, and the core must let neither reach the window_event
    // handler.
    Result<std::unique_ptr<RecordingWindow>> make_window_impl(
        const WindowDefinition& definition, std::shared_ptr<const detail::WindowRef> ref) override {
        write("make " + definition.label);
        auto window = std::make_unique<RecordingWindow>();
        // Set first, because the other hooks name the window in the journal through its ref.
        window->ref = std::move(ref);
        if (definition.title == "noisy") {
            report(*window, WindowEventKind::Focused);
            moved(*window, 10, 20);
        }
        return window;
    }
    // The line is written before the commit, so "open a" always precedes the "document value a"
    // that the commit brings about.
    void open_window_impl(RecordingWindow& window, const WindowDefinition& definition) override {
        write("open " + window.ref->label);
        // A page asked for commits at once here; a window without one waits for its commit.
        if (!definition.page.empty()) document_committed(window);
    }
    // No case expects a line from here: a close shows up as hide, unload and destroy, and a Show
    // to a window that is gone must not get this far. A stray request therefore fails the
    // comparison.
    void apply_request_impl(RecordingWindow& window, detail::WindowRequest request) override {
        write("request " + window.ref->label + " " + std::to_string(static_cast<int>(request)));
    }
    void hide_impl(RecordingWindow& window) override { write("hide " + window.ref->label); }
    void unload_page_impl(RecordingWindow& window, std::function<void()> unloaded) override {
        write("unload " + window.ref->label);
        if (window.hold_unload) {
            window.unloaded = std::move(unloaded);
            return;
        }
        // Keep this last: it carries the close on towards destroy_impl, after which the window may
        // no longer exist.
        unloaded();
    }
    // Writes before reporting, as the record may be gone when window_destroyed returns.
    void destroy_impl(RecordingWindow& window) override {
        write("destroy " + window.ref->label);
        window_destroyed(window);  // as a toolkit reports its window gone, at once
    }
    void release_impl(RecordingWindow& gone) override { write("release " + gone.ref->label); }
    void page_wanted_impl(RecordingWindow& window) override { write("page wanted " + window.ref->label); }
    void eval_impl(RecordingWindow& window, const std::string& script) override {
        write("eval " + window.ref->label + " " + script);
    }
    void show_document_impl(RecordingWindow& window, const std::string&) override {
        write("document " + window.ref->label);
    }
    // True even for a window defined without a page; scripts sent to such a window are still held
    // until its first commit.
    bool has_page_impl(const RecordingWindow&) const override { return true; }
    void deliver_event_impl(RecordingWindow& window, const std::string&) override {
        write("deliver " + window.ref->label);
    }
    // The value cannot be written into an expected journal, so only its length is judged: anything
    // but 32 characters adds text to the line and fails the case.
    void hand_document_value_impl(RecordingWindow& window, const std::string& value) override {
        write("document value " + window.ref->label + (value.size() == 32 ? "" : " of a wrong size"));
    }
    void edit_impl(RecordingWindow& window, PredefinedItem) override { write("edit " + window.ref->label); }
    std::string committed_address_impl(const RecordingWindow&) const override {
        return "orvanta://app/index.html";
    }
    // Drops the answer function without calling it; the one case that asks a question sends it to
    // a closed window and expects no line.
    void ask_impl(RecordingWindow& window, const Question&, QuestionAnswer) override {
        write("ask " + window.ref->label);
    }
    // Runs while wake-ups are pending and never blocks: with none left it returns instead of
    // hanging the test. The result tells the two ends apart, 0 after quit_loop_impl and 5 when
    // idle.
    int run_loop_impl() override {
        write("loop runs");
        while (!quit_ && woken_) {
            // Cleared before draining, so that a wake-up arriving during the drain leads to
            // another pass instead of being wiped out.
            woken_ = false;
            write("drain");
            // A true result means tasks are left over; rewake() goes through the wake function,
            // which sets woken_ again. With 150 tasks that gives three passes: 64, 64 and 22.
            if (task_queue()->drain()) task_queue()->rewake();
        }
        if (quit_) return 0;
        write("loop idle");
        return 5;
    }
    // Only sets a flag: a running loop sees it once the current drain returns, and a call outside
    // the loop is just recorded.
    void quit_loop_impl() override {
        write("quit loop");
        quit_ = true;
    }
    void present_impl(const std::string&) override {}
    // Nothing watches for an end from outside here; the case about it calls end_from_outside
    // itself.
    std::unique_ptr<core::OutsideEndWatch> watch_ends_from_outside_impl() override { return nullptr; }

private:
    std::mutex mutex_;
    std::vector<std::string> journal_;
    // Unguarded, unlike the journal: the cases post tasks and run the loop on the test's own
    // thread.
    bool woken_ = false;
    bool quit_ = false;
};

const char* kind_name(WindowEventKind kind) {
    switch (kind) {
        case WindowEventKind::CloseRequested:
            return "close requested";
        case WindowEventKind::Destroyed:
            return "destroyed";
        case WindowEventKind::Resized:
            return "resized";
        case WindowEventKind::Moved:
            return "moved";
        case WindowEventKind::Focused:
            return "focused";
        case WindowEventKind::Unfocused:
            return "unfocused";
    }
    // Reached only by a value outside the enumerators above. Without a default label, compilers
    // can warn when a new kind is not handled.
    return "?";
}

// With the default page the window commits a document as soon as it opens; pass an empty page to
// get one that waits for its commit.
WindowDefinition window_named(std::string label, std::string page = "index.html") {
    WindowDefinition definition;
    definition.label = std::move(label);
    definition.page = std::move(page);
    return definition;
}

// A shell around the recording backend, with its windows made as the configuration says.
struct Fixture {
    std::shared_ptr<RecordingBackend> backend;
    std::unique_ptr<Shell> shell;

    // A result is written as JSON, so a string answer keeps its quotes (answered "fr"), while an
    // error is written bare.
    void answer_to(std::string line, CommandResult result) {
        backend->write(line +
                       (result ? " answered " + result.value().dump() : " refused: " + result.error()));
    }
    // The reply holds a plain pointer to this fixture, which must outlive it.
    std::shared_ptr<core::RelayReply> reply(std::string line) {
        return core::reply_with([this, line](CommandResult result) { answer_to(line, std::move(result)); });
    }
    // Sends the document value and the request text as one string, value first. The piece gets the
    // shared string along with a pointer into it, so the characters stay alive as long as the
    // piece holds its owner. An empty `document` sends the text with no value ahead of it.
    void request(const std::string& label, std::string_view document, std::string_view text) {
        auto held = std::make_shared<const std::string>(std::string(document) + std::string(text));
        backend->relay_message(backend->window(label),
                               core::RelayRequest{bridge::RequestPiece(held, held->c_str())},
                               reply("request"));
    }
};

const std::string kInvoke = R"({"id":1,"kind":"invoke","command":"get","args":{}})";

// One row of the table. The windows are made before `act` runs, so `expected` begins with their
// make, open and document value lines, and it must match the whole journal exactly.
struct Case {
    const char* name;
    std::vector<WindowDefinition> windows;
    std::function<void(Fixture&)> act;
    std::vector<std::string> expected;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table{
        {"EmptyOrRepeatedLabelsAreRefused",
         {window_named("a")},
         [](Fixture& f) {
             for (const char* label : {"", "a"}) {
                 auto made = f.backend->create_window(window_named(label));
                 f.backend->write(made ? "made" : "refused: " + made.error());
             }
         },
         {"make a", "open a", "document value a", "refused: a window needs a label",
          "refused: a window labelled \"a\" already exists"}},
        {"NoEventIsReportedDuringCreation",
         {},
         [](Fixture& f) {
             WindowDefinition noisy = window_named("n");
             noisy.title = "noisy";
             ASSERT_TRUE(f.backend->create_window(noisy));
             f.backend->moved(f.backend->window("n"), 11, 20);
             f.backend->moved(f.backend->window("n"), 11, 20);  // the same place: nothing new
         },
         {"make n", "open n", "document value n", "event n moved"}},
        {"ASecondCloseIsTheSameClose",
         {window_named("a")},
         [](Fixture& f) {
             // Held so that the second Close arrives while the first is still waiting for the
             // page; only one hide, one unload and one close event may follow.
             f.backend->window("a").hold_unload = true;
             f.backend->request(f.backend->id("a"), detail::WindowRequest::Close);
             f.backend->request(f.backend->id("a"), detail::WindowRequest::Close);
             std::function<void()> unloaded = std::move(f.backend->window("a").unloaded);
             unloaded();
         },
         {"make a", "open a", "document value a", "hide a", "unload a", "event a close requested",
          "destroy a", "release a", "event a destroyed", "quit loop"}},
        {"NoEventAfterDestroyAll",
         {window_named("a"), window_named("b")},
         [](Fixture& f) { f.backend->destroy_all(); },
         {"make a", "open a", "document value a", "make b", "open b", "document value b", "destroy a",
          "release a", "destroy b", "release b", "quit loop"}},
        {"NoEventAfterAnEndFromOutsideAndASecondEndDoesNothing",
         {window_named("a")},
         [](Fixture& f) {
             // The end runs while the argument is being built, so the lines it causes come before
             // "end: yes". The first code wins: run() gives 143, not 1, and no loop starts since
             // no window is left.
             f.backend->write(std::string("end: ") + (f.backend->end_from_outside(143) ? "yes" : "no"));
             f.backend->write(std::string("end: ") + (f.backend->end_from_outside(1) ? "yes" : "no"));
             f.backend->write("run returned " + std::to_string(f.shell->run()));
         },
         {"make a", "open a", "document value a", "end requested", "destroy a", "release a", "quit loop",
          "end: yes", "end: no", "run returned 143"}},
        {"ScriptsBeforeTheFirstCommitWaitForItInOrder",
         {window_named("a", "")},
         [](Fixture& f) {
             // Each script sent before the commit asks for the page again, hence two "page wanted"
             // lines. The commit hands over the document value first, then the held scripts; the
             // third script goes straight through.
             f.backend->eval(f.backend->id("a"), "one()");
             f.backend->eval(f.backend->id("a"), "two()");
             f.backend->document_committed(f.backend->window("a"));
             f.backend->eval(f.backend->id("a"), "three()");
         },
         {"make a", "open a", "page wanted a", "page wanted a", "document value a", "eval a one()",
          "eval a two()", "eval a three()"}},
        {"RequestsToAWindowThatIsGoneDoNothing",
         {window_named("a")},
         [](Fixture& f) {
             // Taken now, because the label can no longer be looked up once the window has closed.
             const detail::WindowId gone = f.backend->id("a");
             f.backend->request(gone, detail::WindowRequest::Close);
             f.backend->request(gone, detail::WindowRequest::Show);
             f.backend->request(gone, detail::WindowRequest::Close);
             f.backend->eval(gone, "late()");
             f.backend->show_document(gone, "<p>late</p>");
             f.backend->ask(gone, Question{}, [](std::optional<std::size_t>) {});
         },
         {"make a", "open a", "document value a", "hide a", "unload a", "event a close requested",
          "destroy a", "release a", "event a destroyed", "quit loop"}},
        {"TheLoopDoesNotRunWithoutAWindowAndEndsWithTheLast",
         {window_named("a")},
         [](Fixture& f) {
             // Posted before the loop runs, so "wake" comes ahead of "loop runs"; the window is
             // then closed from inside a drain.
             f.backend->post([&f] { f.backend->request(f.backend->id("a"), detail::WindowRequest::Close); });
             f.backend->write("run returned " + std::to_string(f.shell->run()));
             f.backend->write("run returned " + std::to_string(f.shell->run()));  // no window: no loop
         },
         {"make a", "open a", "document value a", "wake", "loop runs", "drain", "hide a", "unload a",
          "event a close requested", "destroy a", "release a", "event a destroyed", "quit loop",
          "run returned 0", "run returned 0"}},
        {"AFloodOfTasksCostsOneWakeUpAndRunsInBatches",
         {window_named("a")},
         [](Fixture& f) {
             auto ran = std::make_shared<int>(0);
             for (int n = 1; n <= 150; ++n) {
                 f.backend->post([&f, ran, n] {
                     // Task n must find the counter at n - 1, which checks the order of all 150
                     // while only tasks 64, 128 and 150 write a line.
                     EXPECT_EQ(++*ran, n) << "a task ran out of order";
                     if (n % core::TaskQueue::kBatch == 0 || n == 150)
                         f.backend->write("task " + std::to_string(n));
                 });
             }
             f.backend->write("run returned " + std::to_string(f.shell->run()));
         },
         {"make a", "open a", "document value a", "wake", "loop runs", "drain", "task 64", "wake", "drain",
          "task 128", "wake", "drain", "task 150", "loop idle", "run returned 5"}},
        {"ACallFromADocumentTheWindowNoLongerShowsIsRefused",
         {window_named("a")},
         [](Fixture& f) {
             // A copy, as the next commit gives the window a new value; all three kinds of message
             // carrying the old one must be refused.
             const std::string old = f.backend->window("a").document_value;
             f.backend->document_committed(f.backend->window("a"));
             f.request("a", old, kInvoke);
             f.backend->relay_message(f.backend->window("a"),
                                      core::RelayPiece{old,
                                                       [] {
                                                           auto text =
                                                               std::make_shared<const std::string>("stale");
                                                           return bridge::RequestPiece(text, text->c_str());
                                                       }},
                                      f.reply("piece"));
             f.backend->relay_message(f.backend->window("a"), core::RelayPartAsk{old, 1, 0}, f.reply("part"));
             // No value at all is refused like an old one; only the last request, with the current
             // value, reaches the command.
             f.request("a", "", kInvoke);
             f.request("a", f.backend->window("a").document_value, kInvoke);
         },
         {"make a", "open a", "document value a", "document value a",
          "request refused: " + std::string(bridge::kStaleDocumentError),
          "piece refused: " + std::string(bridge::kStaleDocumentError),
          "part refused: " + std::string(bridge::kStaleDocumentError),
          "request refused: " + std::string(bridge::kStaleDocumentError), "command get",
          "request answered \"fr\""}},
        {"PiecesOverTheBoundGiveTheRequestUp",
         {window_named("a")},
         [](Fixture& f) {
             // One mebibyte of text, handed over as every piece: the bound is counted, not copied.
             auto mebibyte = std::make_shared<const std::string>(std::size_t{1} << 20, 'x');
             const bridge::RequestPiece piece(mebibyte, mebibyte->c_str());
             // One piece more than fits: with a bound of 8 MiB this would be 9 pieces.
             const std::size_t pieces = bridge::kMaxRequestPiecesBytes / mebibyte->size() + 1;
             auto taken = std::make_shared<std::size_t>(0);
             for (std::size_t n = 0; n < pieces; ++n) {
                 f.backend->relay_message(
                     f.backend->window("a"),
                     core::RelayPiece{f.backend->window("a").document_value, [piece] { return piece; }},
                     core::reply_with([taken](CommandResult result) {
                         // Each piece is still accepted with a null answer, even the one that
                         // passes the bound; the refusal comes with the request that follows.
                         if (result && result.value().is_null()) ++*taken;
                     }));
             }
             f.backend->write("pieces taken: " +
                              (*taken == pieces ? std::string("all") : std::to_string(*taken)));
             f.request("a", f.backend->window("a").document_value, kInvoke);
             f.request("a", f.backend->window("a").document_value,
                       kInvoke);  // the next request starts afresh
         },
         {"make a", "open a", "document value a", "pieces taken: all",
          "request refused: " + bridge::pieces_too_large_error(bridge::kMaxRequestPiecesBytes), "command get",
          "request answered \"fr\""}},
    };
    return table;
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const Case& tested, std::ostream* out) { *out << tested.name; }

class CoreRules : public testing::TestWithParam<Case> {};

TEST_P(CoreRules, KeepTheirPromise) {
    const Case& tested = GetParam();
    ShellConfig config;
    config.windows = tested.windows;
    Fixture fixture;
    // The handlers look up fixture.backend when called, so they can be set before it exists; it
    // must be assigned before the shell is assembled and windows are made.
    config.handlers.window_event = [&fixture](const WindowEvent& event) {
        fixture.backend->write("event " + event.window.label() + " " + kind_name(event.kind));
    };
    config.handlers.end_requested = [&fixture](Application&) { fixture.backend->write("end requested"); };
    config.handlers.page_command = [&fixture](const std::string& name,
                                              const nlohmann::json&) -> CommandResult {
        fixture.backend->write("command " + name);
        return nlohmann::json("fr");
    };
    fixture.backend = std::make_shared<RecordingBackend>(std::move(config));
    auto assembled = core::assemble_shell(fixture.backend);
    ASSERT_TRUE(assembled) << assembled.error();
    fixture.shell = std::move(assembled).value();
    // A failed ASSERT inside `act` only leaves the lambda, so the journal is compared even then.
    tested.act(fixture);
    EXPECT_EQ(fixture.backend->journal(), tested.expected);
    // Ended after the comparison, so nothing written while the shell ends counts, and while the
    // backend the handlers write to is still held.
    fixture.shell.reset();
}

INSTANTIATE_TEST_SUITE_P(Table, CoreRules, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             // Becomes part of the test's name, so case names must be unique and
                             // free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orvanta::shell
