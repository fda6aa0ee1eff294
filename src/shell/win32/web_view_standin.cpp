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

class StandInView;

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> journals;  // window label -> lines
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
            std::lock_guard lock(registry().mutex);
            held = registry().held.contains(host_.window_label);
        }
        if (held) {
            pending_ = address;
            return;
        }
        commit_load(address);
    }
    void commit_load(const std::string& address) {
        address_ = address;
        const std::string prefix = std::string(bridge::kAppScheme) + "://" + std::string(bridge::kAppHost);
        if (address.starts_with(prefix) && host_.serve_page) {
            const bridge::ServedPage page = host_.serve_page(address.substr(prefix.size()));
            record("served " + std::to_string(page.status) + " " + page.content_type);
        }
        if (host_.committed) host_.committed();
    }
    bool commit_held() {
        if (!pending_) return false;
        const std::string address = std::move(*pending_);
        pending_.reset();
        commit_load(address);
        return true;
    }
    void eval(const std::string& script) override { record("eval " + script); }
    void show_document(const std::string& html) override { record("document " + html); }
    void deliver_event(const std::string& script) override { record("event " + script); }
    void edit(PredefinedItem item) override { record(std::string("edit ") + edit_item_of(item).id); }
    std::string committed_address() const override { return address_; }
    void set_bounds(const RECT&) override {}
    void focus() override {}

    CommandResult call(std::string_view request) {
        if (!host_.bridge_request) return make_error("no bridge");
        auto answer = std::make_shared<std::optional<CommandResult>>();
        host_.bridge_request(request, [answer](CommandResult result) { *answer = std::move(result); });
        // An answer from the backend's worker comes through the main thread's messages: the page
        // waits for it as for a Promise, with the windows going on meanwhile.
        MSG message{};
        while (!*answer) {
            const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
            if (got <= 0) {
                if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that ends
                return make_error("the loop ended before the answer came");
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        return std::move(**answer);
    }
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
    std::optional<std::string> pending_;  // a held load
};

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

void forget_all() {
    std::lock_guard lock(registry().mutex);
    registry().journals.clear();
    registry().held.clear();
}

std::optional<CommandResult> page_call(const std::string& label, std::string_view request) {
    StandInView* view = live_view(label);
    if (view == nullptr) return std::nullopt;
    return view->call(request);
}

bool navigate(const std::string& label, const std::string& address) {
    StandInView* view = live_view(label);
    if (view == nullptr) return false;
    view->navigate(address);
    return true;
}

void hold_commits(const std::string& label) {
    std::lock_guard lock(registry().mutex);
    registry().held.insert(label);
}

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
