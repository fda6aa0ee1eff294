// SPDX-License-Identifier: MIT
#include "shell/win32/web_view_standin.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "shell/bridge/bridge.hpp"
#include "shell/edit_items.hpp"
#include "shell/win32/web_view.hpp"

namespace orvanta::shell::win32::standin {

namespace {

// Stands in for a web view engine and lets a test play the page's side. Each view writes what it
// is asked into a journal kept per window label in one process-wide registry, which also lists the
// live views and the labels whose loads are held. The free functions find a view by label, then
// send a bridge message through its host, navigate it or release a held load. The mutex guards the
// registry, not a view's own fields, and is let go before the host is called.
class StandInView;

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> journals;  // window label -> lines
    // Not owned: a view adds itself when constructed and takes itself out when destroyed.
    std::vector<StandInView*> live;
    std::set<std::string> held;  // labels whose loads wait for commit()
};

Registry& registry() {
    static Registry instance;
    return instance;
}

class StandInView final : public WebView {
public:
    explicit StandInView(WebViewHost host) : host_(std::move(host)) {
        std::lock_guard lock(registry().mutex);
        registry().live.push_back(this);
    }
    ~StandInView() override {
        std::lock_guard lock(registry().mutex);
        std::erase(registry().live, this);
    }

    const std::string& label() const { return host_.window_label; }

    void load(const std::string& address) override {
        record("load " + address);
        bool held = false;
        {
            // Locked for the lookup alone: commit_load reaches record, which takes the same
            // non-recursive mutex and would deadlock.
            std::lock_guard lock(registry().mutex);
            held = registry().held.contains(host_.window_label);
        }
        if (held) {
            // A second load while held replaces the first, so commit() releases the latest
            // address.
            pending_ = address;
            return;
        }
        commit_load(address);
    }
    void commit_load(const std::string& address) {
        // Set before the host is called, so that a callback asking for committed_address() gets
        // the new document's address.
        address_ = address;
        const std::string_view prefix = bridge::kAppOrigin;
        if (address.starts_with(prefix) && host_.serve_page) {
            const bridge::ServedPage page = host_.serve_page(address.substr(prefix.size()));
            record("served " + std::to_string(page.status) + " " + page.content_type);
        }
        if (host_.committed) host_.committed();
    }
    bool commit_held() {
        if (!pending_) return false;
        const std::string address = std::move(*pending_);
        // Emptied before the commit: a load held again from within the committed callback
        // survives, and a second commit() finds nothing.
        pending_.reset();
        commit_load(address);
        return true;
    }
    void eval(const std::string& script) override { record("eval " + script); }
    void show_document(const std::string& html) override { record("document " + html); }
    void deliver_event(const std::string& script) override { record("event " + script); }
    void take_document_value(const std::string& value) override { document_ = value; }
    const std::string& document() const { return document_; }
    void edit(PredefinedItem item) override { record(std::string("edit ") + edit_item_of(item).id); }
    std::string committed_address() const override { return address_; }
    void set_bounds(const RECT&) override {}
    void focus() override {}

    // Sends one message and waits for its answer, telling whether the callback ran inside
    // relay_message or while messages were pumped here.
    RelayAnswer post(core::RelayMessage relayed) {
        if (!host_.relay_message) return {make_error("no bridge"), true};
        // Shared with the callback, which may still run after this function has given up waiting.
        auto answer = std::make_shared<std::optional<CommandResult>>();
        host_.relay_message(std::move(relayed),
                            [answer](CommandResult result) { *answer = std::move(result); });
        if (*answer) return {std::move(**answer), true};
        // An answer from the backend's worker comes through the main thread's messages: the page
        // waits for it as for a Promise, with the windows going on meanwhile.
        MSG message{};
        while (!*answer) {
            const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
            if (got <= 0) {
                // GetMessageW has taken WM_QUIT off the queue; posting it again with its exit code
                // lets the enclosing loop end too. An error (-1) posts nothing.
                if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that ends
                return {make_error("the loop ended before the answer came"), false};
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        return {std::move(**answer), false};
    }
    RelayAnswer request(std::string_view document, std::string_view request) {
        // The value and the request are joined with no separator: "7" and "{}" travel as "7{}".
        auto text = std::make_shared<const std::string>(std::string(document) + std::string(request));
        return post(core::RelayRequest{bridge::RequestPiece(text, text->c_str())});
    }
    RelayAnswer piece(std::string_view document, bridge::RequestPiece piece) {
        return post(core::RelayPiece{std::string(document), [piece] { return piece; }});
    }
    // Unlike load, this writes no journal line, serves no page and ignores a hold; a pending load
    // stays pending.
    void navigate(const std::string& address) {
        address_ = address;
        if (host_.committed) host_.committed();
    }

private:
    void record(std::string line) {
        std::lock_guard lock(registry().mutex);
        registry().journals[host_.window_label].push_back(std::move(line));
    }

    WebViewHost host_;
    std::string address_;
    std::string document_;
    std::optional<std::string> pending_;  // a held load
};

// With several views of one label, the one created first is found. The lock covers the search, not
// the later use of the pointer, so the view must not be destroyed meanwhile.
StandInView* live_view(const std::string& label) {
    std::lock_guard lock(registry().mutex);
    for (StandInView* view : registry().live) {
        if (view->label() == label) return view;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> journal(const std::string& label) {
    std::lock_guard lock(registry().mutex);
    auto found = registry().journals.find(label);
    return found == registry().journals.end() ? std::vector<std::string>{} : found->second;
}

// Live views stay listed, and a load already held in one can still be released by commit().
void forget_all() {
    std::lock_guard lock(registry().mutex);
    registry().journals.clear();
    registry().held.clear();
}

// Names the document value the view holds now; relay_request lets the caller name another, such as
// an earlier document's.
std::optional<CommandResult> page_call(const std::string& label, std::string_view request) {
    StandInView* view = live_view(label);
    if (view == nullptr) return std::nullopt;
    return view->request(view->document(), request).result;
}

std::optional<std::string> document_value(const std::string& label) {
    StandInView* view = live_view(label);
    if (view == nullptr) return std::nullopt;
    return view->document();
}

std::optional<RelayAnswer> relay_request(const std::string& label, std::string_view document,
                                         std::string_view request) {
    StandInView* view = live_view(label);
    if (view == nullptr) return std::nullopt;
    return view->request(document, request);
}

std::optional<RelayAnswer> relay_piece(const std::string& label, std::string_view document,
                                       bridge::RequestPiece piece) {
    StandInView* view = live_view(label);
    if (view == nullptr) return std::nullopt;
    return view->piece(document, std::move(piece));
}

bool navigate(const std::string& label, const std::string& address) {
    StandInView* view = live_view(label);
    if (view == nullptr) return false;
    view->navigate(address);
    return true;
}

// Works by label, so it can precede the window's creation and catch its first load.
void hold_commits(const std::string& label) {
    std::lock_guard lock(registry().mutex);
    registry().held.insert(label);
}

// Releases one load; the label remains held, so the next load waits as well.
bool commit(const std::string& label) {
    StandInView* view = live_view(label);
    return view != nullptr && view->commit_held();
}

}  // namespace orvanta::shell::win32::standin

namespace orvanta::shell::win32 {

Result<std::unique_ptr<WebView>> create_web_view(HWND, const RECT&, WebViewHost host) {
    return std::unique_ptr<WebView>(std::make_unique<standin::StandInView>(std::move(host)));
}

}  // namespace orvanta::shell::win32
