// SPDX-License-Identifier: MIT
#include "app/startup.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/interface_engine.hpp"
#include "app/single_instance.hpp"
#include "commands/page_commands.hpp"
#include "platform/log.hpp"
#include "manifest/manifest.hpp"
#include "menu/menu.hpp"
#include "server/lifecycle.hpp"
#include "settings/config.hpp"

namespace orvanta::app {

namespace {

// Brings the application up in a fixed order: claim the session, load the settings, build the menu
// bar, then gather manifest data, handlers and icon into one shell configuration and run the shell
// built from it. The claim is shared with the relaunch hook, which releases it so that the next
// instance is not turned away. The language loaded at the start serves the first menu bar and the
// failure message, while the shell's own language queries load the settings again.
shell::ShellConfig make_shell_config(shell::MenuBar menu_bar, SetupHook setup_hook) {
    const manifest::Manifest& m = manifest::manifest();
    shell::ShellConfig config;
    config.identity = {std::string(m.identity.product_name), std::string(m.identity.version),
                       std::string(m.identity.identifier)};
    config.windows = m.windows;
    config.application_menu = std::move(menu_bar);
    config.handlers.menu_command = menu::handle_menu_event;
    config.handlers.window_event = server::handle_window_event;
    config.handlers.page_command = commands::handle_page_command;
    config.handlers.command_off_main_thread = commands::runs_off_main_thread;
    config.handlers.setup = std::move(setup_hook);
    config.handlers.end_requested = server::handle_end_requested;
    // Read afresh each time: the page may have changed the language since the start.
    config.handlers.interface_language = [] { return settings::load_config().language; };
    config.security = m.security;
    config.pages = manifest::compiled_page;
    config.data_folder = std::string(m.identity.product_name);
    const manifest::Icon icon = manifest::window_icon();
    // A build without an icon gives a null pointer here; the icon fields then keep their defaults.
    if (icon.rgba != nullptr) {
        // Four bytes a pixel: 256 x 198 gives 202752 bytes. The cast comes first so that the
        // product is computed in size_t, not int.
        config.icon_rgba.assign(icon.rgba,
                                icon.rgba + static_cast<std::size_t>(icon.width) * icon.height * 4);
        config.icon_width = icon.width;
        config.icon_height = icon.height;
    }
    return config;
}

}  // namespace

int run_application(SetupHook setup_hook) {
    // Before anything is read or opened: a second start only hands over to the first.
    std::shared_ptr<InstanceClaim> claim =
        claim_instance(std::string(manifest::manifest().identity.identifier));
    if (!claim) {
        log::out("[App] Orvanta est déjà ouvert");
        return 0;
    }
    // The lambda owns a share of the claim and stays stored after this function returns, so the
    // claim can outlive this scope.
    commands::set_before_relaunch([claim] { claim->release(); });

    const settings::AppConfig config = settings::load_config();
    log::out("[Startup] Language: " + config.language);
    shell::MenuBar menu_bar = menu::build_menu_bar(config.language);

    prepare_interface_engine(std::string(manifest::manifest().identity.product_name));
    auto built = shell::build_shell(make_shell_config(std::move(menu_bar), std::move(setup_hook)));
    if (!built) {
        log::err("error while running Orvanta application: " + built.error());
        tell_user_interface_failed(config.language);
        return 1;
    }
    shell::Shell& shell = *built.value();
    claim->on_show_request(
        [&shell](const std::string& activation_token) { shell.present(activation_token); });
    const int status = shell.run();
    // The shell is destroyed with `built` when this function returns, but the claim may live on in
    // the relaunch hook. Dropping the callback keeps a late request from reaching a dead shell.
    claim->on_show_request(nullptr);
    return status;
}

}  // namespace orvanta::app
