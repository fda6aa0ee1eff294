// SPDX-License-Identifier: MIT
#include "harness.hpp"

#include <glib.h>

#include <utility>

namespace orvanta::shell::testing {

using nlohmann::json;

// Serves test pages over loopback HTTP from a thread of its own, and runs a shell until its pages
// have reported enough. Findings come in by POST, which go to the caller's sink, or by the page
// command "report", which goes to add_report. The report that reaches the expected count, or the
// deadline, leads to finish(), which closes the tracked windows so that run() can return. Pages
// and findings are each guarded by a mutex, since server threads and the test's thread both touch
// them.
PageServer::PageServer(ReportSink sink) {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Page page;
        {
            // The lock covers only the lookup and a copy of the page, so a delayed answer does not
            // hold up put() or other requests.
            std::lock_guard lock(mutex_);
            requested_.push_back(request.path);
            auto found = pages_.find(request.path);
            if (found == pages_.end()) {
                response.status = 404;
                return;
            }
            page = found->second;
        }
        // A redirect wins over everything else in the page: its delay, headers and body go unused.
        if (!page.redirect.empty()) {
            response.set_redirect(page.redirect);
            return;
        }
        if (page.delay.count() > 0) std::this_thread::sleep_for(page.delay);
        for (const auto& [name, value] : page.headers) response.set_header(name, value);
        response.set_content(page.html, page.content_type);
    });
    server_.Post("/report",
                 [sink = std::move(sink)](const httplib::Request& request, httplib::Response& response) {
                     // With exceptions off, a malformed body reaches the sink as a discarded value
                     // instead of throwing. The sink runs on a server thread.
                     sink(json::parse(request.body, nullptr, false));
                     // Lets a page of another origin read the answer to its report.
                     response.set_header("Access-Control-Allow-Origin", "*");
                     response.set_content("{}", "application/json");
                 });
    // One request per connection: the web engine keeps idle connections open, and stop() would
    // wait for them to time out.
    server_.set_keep_alive_max_count(1);
    // Binding comes before the thread starts, so the port is known by the time url() can be
    // called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PageServer::~PageServer() {
    // Stopping makes the listening call return, which lets the join end; a std::thread destroyed
    // while still joinable would terminate the program.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void PageServer::put(const std::string& path, std::string html, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    // Starting from a fresh Page replaces all that was stored for the path, including an earlier
    // redirect.
    Page page;
    page.html = std::move(html);
    page.delay = delay;
    pages_[path] = std::move(page);
}

void PageServer::put_file(const std::string& path, std::string body, std::string content_type,
                          std::map<std::string, std::string> headers) {
    std::lock_guard lock(mutex_);
    Page page;
    page.html = std::move(body);
    page.content_type = std::move(content_type);
    page.headers = std::move(headers);
    pages_[path] = std::move(page);
}

std::vector<std::string> PageServer::requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

void PageServer::put_redirect(const std::string& path, std::string target) {
    std::lock_guard lock(mutex_);
    Page page;
    page.redirect = std::move(target);
    pages_[path] = std::move(page);
}

std::string PageServer::url(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(port_) + path;
}

ShellRun::ShellRun() {
    config.identity = {"Orvanta test", "0.0.0"};
    config.security.content_security_policy = kTestPolicy;
    config.security.extend_policy_per_page = true;
    config.security.remote_access = {"localhost", {"main"}};
    // Looks in compiled_pages at each request, so pages may be added after construction. The
    // captured pointer ties this hook to the object's lifetime.
    config.pages = [this](std::string_view path) -> std::optional<CompiledPage> {
        auto found = compiled_pages.find(std::string(path));
        if (found == compiled_pages.end()) return std::nullopt;
        return found->second;
    };
    config.handlers.page_command = [this](const std::string& name, const json& args) -> CommandResult {
        // Taken before the test's own commands, so a test cannot replace "report".
        if (name == "report") {
            add_report(args);
            return json(nullptr);
        }
        if (commands) return commands(name, args);
        return make_error("command " + name + " not found");
    };
}

void ShellRun::add_page(const std::string& path, std::string html, std::string hash) {
    compiled_pages[path] = CompiledPage{std::move(html), "text/html; charset=utf-8", std::move(hash)};
}

void ShellRun::add_window(const std::string& label, const std::string& page, bool visible) {
    WindowDefinition definition;
    definition.label = label;
    definition.page = page;
    definition.title = "test " + label;
    definition.width = 640;
    definition.height = 480;
    definition.visible = visible;
    config.windows.push_back(definition);
}

void ShellRun::track(WindowHandle handle) {
    std::lock_guard lock(mutex_);
    handles_.push_back(std::move(handle));
}

std::string ShellRun::run(std::size_t expected, std::chrono::seconds deadline) {
    {
        std::lock_guard lock(mutex_);
        expected_ = expected;
    }
    auto user_setup = config.handlers.setup;
    // The configured windows are tracked before the test's own hook runs, so a finish() called
    // from that hook already reaches them.
    config.handlers.setup = [this, user_setup](Application& app) -> Result<void> {
        app_ = &app;
        for (const auto& definition : config.windows) {
            if (auto handle = app.window(definition.label)) track(*handle);
        }
        return user_setup ? user_setup(app) : Result<void>();
    };
    auto built = build_shell(config);
    if (!built) return built.error();
    guint timer = g_timeout_add_seconds(
        static_cast<guint>(deadline.count()),
        [](gpointer self) -> gboolean {
            auto* run = static_cast<ShellRun*>(self);
            run->timed_out_ = true;
            run->finish();
            return G_SOURCE_REMOVE;
        },
        this);
    // Enough findings may have arrived before all handles were tracked; closing again reaches the
    // windows added since.
    if (finished_) finish();
    exit_code_ = built.value()->run();
    // A timer that fired has already removed itself, and GLib complains when a source that is gone
    // is removed.
    if (!timed_out_) g_source_remove(timer);
    app_ = nullptr;
    return "";
}

void ShellRun::add_report(json report) {
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
        // An expected count of 0 never ends the run by findings. With 2, the second report gives 2
        // >= 2 and ends it.
        done = expected_ > 0 && reports_.size() >= expected_;
    }
    // Called after the lock is released, because finish() takes the same mutex, which is not
    // recursive.
    if (done) finish();
}

std::vector<json> ShellRun::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

json ShellRun::report(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& report : reports_) {
        // Reports may be any JSON, and value() throws on anything but an object, hence the check
        // first.
        if (report.is_object() && report.value("name", "") == name) return report;
    }
    return nullptr;
}

void ShellRun::finish() {
    finished_ = true;
    std::lock_guard lock(mutex_);
    // The mutex is held while closing, so close() must not lead back into add_report() or track()
    // on this thread.
    for (const auto& handle : handles_) handle.close();
}

std::string script_hash(const std::string& text) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()),
                      static_cast<gssize>(text.size()));
    guint8 digest[32];
    // GLib reads this as the buffer's size and writes back the digest's length, 32 bytes, which
    // base64 turns into 44 characters.
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest, length);
    std::string hash = std::string("sha256-") + encoded;
    g_free(encoded);
    return hash;
}

}  // namespace orvanta::shell::testing
