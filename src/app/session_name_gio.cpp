// SPDX-License-Identifier: MIT
// The session-bus name through GApplication: its registration owns the name or finds its owner,
// and its "present" action carries a later start's request, with that start's activation token,
// to the running instance ("activate", which carries no token, is still heard).
#include <gio/gio.h>

#include <filesystem>
#include <utility>

#include "app/session_name.hpp"
#include "platform/platform.hpp"

namespace orvanta::app {

namespace {

// The application's action a later start activates, its parameter the activation token.
constexpr const char* kPresentAction = "present";

// The token a launcher gave this start so that the window it brings forward may take the focus:
// Wayland's XDG activation token, or the X11 startup notification id; empty when none.
std::string activation_token() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        auto value = platform::environment_variable(name);
        if (value && !value->empty()) return *value;
    }
    return {};
}

// GLib, asked for the session bus where none is configured, would launch one for the X display
// (dbus-launch --autolaunch) that outlives the application; a bus only counts when the session
// names one, or when the session's own bus socket exists.
bool session_bus_configured() {
    auto address = platform::environment_variable("DBUS_SESSION_BUS_ADDRESS");
    if (address && !address->empty()) return true;
    auto runtime = platform::environment_variable("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty()) return false;
    std::error_code ignored;
    return std::filesystem::is_socket(std::filesystem::path(*runtime) / "bus", ignored);
}

class GioSessionName final : public SessionName {
public:
    GioSessionName(GApplication* application, State state) : application_(application), state_(state) {
        if (application_ != nullptr)
            g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
        if (state_ == State::Owned) {
            GSimpleAction* present = g_simple_action_new(kPresentAction, G_VARIANT_TYPE_STRING);
            g_signal_connect(present, "activate", G_CALLBACK(on_present), this);
            g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(present));
            g_object_unref(present);
        }
    }
    ~GioSessionName() override {
        if (application_ != nullptr) {
            if (GAction* present = g_action_map_lookup_action(G_ACTION_MAP(application_), kPresentAction)) {
                g_signal_handlers_disconnect_by_data(present, this);
            }
            g_signal_handlers_disconnect_by_data(application_, this);
            g_object_unref(application_);
        }
    }

    State state() const override { return state_; }
    void on_show_request(ShowRequest show) override { show_ = std::move(show); }

    // GApplication gives its name back only when it is finalised, and then without waiting;
    // relaunch_app starts the next instance right after this, so the bus must have it back first.
    void release() override {
        if (state_ != State::Owned) return;
        state_ = State::NoBus;
        GDBusConnection* bus = g_application_get_dbus_connection(application_);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", g_application_get_application_id(application_)), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
    }

private:
    static void on_activate(GApplication*, gpointer data) {
        auto* self = static_cast<GioSessionName*>(data);
        if (self->show_) self->show_({});
    }
    static void on_present(GSimpleAction*, GVariant* token, gpointer data) {
        auto* self = static_cast<GioSessionName*>(data);
        if (self->show_) self->show_(token != nullptr ? g_variant_get_string(token, nullptr) : "");
    }

    GApplication* application_;
    State state_;
    ShowRequest show_;
};

// Asks the owner to show itself, handing it this start's activation token; the call is sent
// without waiting, so the connection is flushed before this process ends.
void activate_owner(GApplication* application) {
    g_action_group_activate_action(G_ACTION_GROUP(application), kPresentAction,
                                   g_variant_new_string(activation_token().c_str()));
    if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
}

}  // namespace

std::unique_ptr<SessionName> SessionName::claim(const std::string& identifier) {
    if (!session_bus_configured() || !g_application_id_is_valid(identifier.c_str())) {
        return std::make_unique<GioSessionName>(nullptr, State::NoBus);
    }
    GApplication* application = g_application_new(identifier.c_str(), static_cast<GApplicationFlags>(0));
    // A bus that cannot be reached makes GApplication go on as a non-unique application, without
    // a connection: that is the same as no bus.
    if (!g_application_register(application, nullptr, nullptr) ||
        g_application_get_dbus_connection(application) == nullptr) {
        g_object_unref(application);
        return std::make_unique<GioSessionName>(nullptr, State::NoBus);
    }
    if (g_application_get_is_remote(application)) {
        activate_owner(application);
        return std::make_unique<GioSessionName>(application, State::OwnedByAnother);
    }
    return std::make_unique<GioSessionName>(application, State::Owned);
}

}  // namespace orvanta::app
