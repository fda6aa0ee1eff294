// SPDX-License-Identifier: MIT
#include "shell/win32/web_view_standin.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "shell/bridge/bridge.hpp"
#include "shell/win32/web_view.hpp"

namespace orvanta::shell::win32::standin {

namespace {

class StandInView;

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> journals;  // window label -> lines
    std::vector<StandInView*> live;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

const char* edit_name(PredefinedItem item) {
    switch (item) {
        case PredefinedItem::Cut:
            return "cut";
        case PredefinedItem::Copy:
            return "copy";
        case PredefinedItem::Paste:
            return "paste";
        case PredefinedItem::SelectAll:
            break;
    }
    return "select_all";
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
        address_ = address;
        const std::string prefix = std::string(bridge::kAppScheme) + "://" + std::string(bridge::kAppHost);
        if (address.starts_with(prefix) && host_.serve_page) {
            const bridge::ServedPage page = host_.serve_page(address.substr(prefix.size()));
            record("served " + std::to_string(page.status) + " " + page.content_type);
        }
    }
    void eval(const std::string& script) override { record("eval " + script); }
    void deliver_event(const std::string& script) override { record("event " + script); }
    void edit(PredefinedItem item) override { record(std::string("edit ") + edit_name(item)); }
    std::string committed_address() const override { return address_; }
    void set_bounds(const RECT&) override {}
    void focus() override {}

    CommandResult call(std::string_view request) {
        if (!host_.bridge_request) return make_error("no bridge");
        return host_.bridge_request(request);
    }
    void navigate(const std::string& address) { address_ = address; }

private:
    void record(std::string line) {
        std::lock_guard lock(registry().mutex);
        registry().journals[host_.window_label].push_back(std::move(line));
    }

    WebViewHost host_;
    std::string address_;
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

}  // namespace orvanta::shell::win32::standin

namespace orvanta::shell::win32 {

Result<std::unique_ptr<WebView>> create_web_view(HWND, const RECT&, WebViewHost host) {
    return std::unique_ptr<WebView>(std::make_unique<standin::StandInView>(std::move(host)));
}

}  // namespace orvanta::shell::win32
