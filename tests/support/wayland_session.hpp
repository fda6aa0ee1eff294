// SPDX-License-Identifier: MIT
// A headless Wayland compositor of the test's own (sway, as GNOME and KDE Plasma would be for a
// user, but without a screen), which the test can look at, pause and take away, and the
// program's windows as the compositor sees them.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child.hpp"

namespace orvanta::testing {

// One top-level window as the compositor sees it.
struct WaylandWindow {
    long id = 0;  // the compositor's container id
    pid_t pid = 0;
    std::string app_id;
    std::string size;    // "500x350", the window's own surface
    std::string border;  // "normal" (the compositor's frame), "none", "pixel", "csd"
    bool floating = false;
    bool focused = false;
    bool urgent = false;
    bool visible = false;
};

inline std::string output_of(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
        ::pclose(pipe);
    }
    return output;
}

class WaylandSession {
public:
    static constexpr uid_t kNobody = 65534;

    WaylandSession() {
        std::ofstream(folder_.path() / "config") << "xwayland disable\n"
                                                    "output HEADLESS-1 resolution 1920x1080\n"
                                                    // Frames drawn by the compositor, as KDE Plasma's are.
                                                    "default_border normal\n"
                                                    "default_floating_border normal\n"
                                                    "focus_on_window_activation smart\n";
        std::vector<std::string> arguments{"-c", (folder_.path() / "config").string()};
        std::filesystem::path program = "/usr/bin/sway";
        // sway refuses to start as root (it could not drop the rights it was given); under root it
        // runs as the user nobody, in a folder made over to it (the test, as root, still reaches
        // its sockets).
        if (::getuid() == 0) {
            const std::filesystem::path runtime = folder_.path() / "runtime";
            std::filesystem::create_directories(runtime);
            std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
            for (const auto& path : {folder_.path(), runtime, folder_.path() / "config"}) {
                if (::chown(path.c_str(), kNobody, kNobody) != 0) return;
            }
            arguments.insert(arguments.begin(),
                             {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                              "--clear-groups", program.string()});
            program = "/usr/bin/setpriv";
        }
        run_ = start_child(program, arguments,
                           {{"WLR_BACKENDS", "headless"},
                            {"WLR_LIBINPUT_NO_DEVICES", "1"},
                            {"WLR_RENDERER", "pixman"},
                            {"WAYLAND_DISPLAY", ""},
                            {"DISPLAY", ""}},
                           folder_.path());
        ready_ = wait_until(
            [&] {
                find_sockets();
                return !display_.empty() && !ipc_.empty() && !command("-t get_outputs").empty();
            },
            std::chrono::seconds(30));
    }
    ~WaylandSession() { take_away(); }
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    bool ready() const { return ready_; }
    // What a client is given to reach it: the socket's full path.
    const std::string& display() const { return display_; }
    std::string log() const { return read_text(run_.stderr_path); }
    // The environment that makes GTK a Wayland client of this compositor, and of nothing else.
    std::vector<std::pair<std::string, std::string>> client_environment() const {
        return {{"WAYLAND_DISPLAY", display_}, {"GDK_BACKEND", "wayland"}, {"DISPLAY", ""}};
    }

    // swaymsg with `arguments`; its standard output.
    std::string command(const std::string& arguments) const {
        return output_of("SWAYSOCK='" + ipc_ + "' swaymsg " + arguments + " 2>/dev/null");
    }
    // `program` run as a client of this compositor; its standard output.
    std::string run_client(const std::string& program) const {
        return output_of("WAYLAND_DISPLAY='" + display_ + "' " + program);
    }

    std::vector<WaylandWindow> windows_of(pid_t pid) const {
        std::vector<WaylandWindow> found;
        const auto tree = nlohmann::json::parse(command("-t get_tree"), nullptr, false);
        if (!tree.is_discarded()) collect(tree, pid, false, found);
        return found;
    }
    std::vector<WaylandWindow> visible_windows_of(pid_t pid) const {
        std::vector<WaylandWindow> visible;
        for (const auto& window : windows_of(pid)) {
            if (window.visible) visible.push_back(window);
        }
        return visible;
    }

    // Asks the window to close, as its frame's close button or the desktop's shortcut would.
    bool close(const WaylandWindow& window) const {
        return command("'[con_id=" + std::to_string(window.id) + "] kill'").find("true") != std::string::npos;
    }
    // What the compositor shows, as a PNG file.
    bool screenshot(const std::filesystem::path& file) const {
        const std::string line =
            "WAYLAND_DISPLAY='" + display_ + "' grim '" + file.string() + "' 2>/dev/null";
        return std::system(line.c_str()) == 0;
    }

    // The compositor stops answering (it is stopped, not gone) until resume().
    void pause() { signal(SIGSTOP); }
    void resume() { signal(SIGCONT); }
    void take_away() {
        if (run_.pid > 0) {
            signal(SIGCONT);
            signal(SIGKILL);
            wait_child(run_, std::chrono::seconds(10));
            run_.pid = -1;
        }
    }

private:
    void signal(int number) const {
        if (run_.pid > 0) ::kill(run_.pid, number);
    }
    void find_sockets() {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "runtime", ignored)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_socket()) continue;
            if (name.starts_with("wayland-")) display_ = entry.path().string();
            if (name.starts_with("sway-ipc.")) ipc_ = entry.path().string();
        }
    }
    static void collect(const nlohmann::json& node, pid_t pid, bool floating,
                        std::vector<WaylandWindow>& found) {
        if (node.contains("app_id") && node.value("pid", 0) == pid) {
            WaylandWindow window;
            window.id = node.value("id", 0L);
            window.pid = pid;
            window.app_id = node["app_id"].is_string() ? node["app_id"].get<std::string>() : "";
            const auto& geometry = node["window_rect"];
            window.size = std::to_string(geometry.value("width", 0)) + "x" +
                          std::to_string(geometry.value("height", 0));
            window.border = node.value("border", "");
            window.floating = floating;
            window.focused = node.value("focused", false);
            window.urgent = node.value("urgent", false);
            window.visible = node.value("visible", false);
            found.push_back(std::move(window));
        }
        for (const char* children : {"nodes", "floating_nodes"}) {
            if (!node.contains(children)) continue;
            for (const auto& child : node[children]) {
                collect(child, pid, floating || std::string(children) == "floating_nodes", found);
            }
        }
    }

    TempFolder folder_;
    ChildRun run_;
    std::string display_;
    std::string ipc_;
    bool ready_ = false;
};

}  // namespace orvanta::testing
