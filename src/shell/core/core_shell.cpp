// SPDX-License-Identifier: MIT
// The Shell every backend hands out: the application, the watch on ends from outside, the loop.
#include <memory>
#include <utility>

#include "shell/core/backend_core.hpp"

namespace orvanta::shell::core {

namespace {

class CoreShell final : public Shell {
public:
    explicit CoreShell(std::shared_ptr<BackendCore> backend)
        : backend_(backend),
          app_(std::make_unique<Application>(backend)),
          outside_end_(backend_->watch_ends_from_outside()) {
        backend_->set_application(app_.get());
    }
    ~CoreShell() override {
        outside_end_.reset();
        backend_->destroy_all();
        backend_->set_application(nullptr);
    }

    Application& app() override { return *app_; }
    int run() override { return backend_->run(); }
    void present(const std::string& activation_token) override { backend_->present(activation_token); }

    Result<void> create_windows() {
        for (const WindowDefinition& definition : backend_->config().windows) {
            auto created = backend_->create_window(definition);
            if (!created) return make_error(created.error());
        }
        return {};
    }

private:
    std::shared_ptr<BackendCore> backend_;
    std::unique_ptr<Application> app_;
    // Watched from before the set-up hook runs: from then on a server may be started.
    std::unique_ptr<OutsideEndWatch> outside_end_;
};

}  // namespace

Result<std::unique_ptr<Shell>> assemble_shell(std::shared_ptr<BackendCore> backend) {
    auto setup = backend->config().handlers.setup;
    auto shell = std::make_unique<CoreShell>(std::move(backend));
    // On failure the shell goes out of scope here and destroys every window made so far.
    if (auto created = shell->create_windows(); !created) return make_error(created.error());
    if (setup) {
        if (auto done = setup(shell->app()); !done) return make_error(done.error());
    }
    return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace orvanta::shell::core
