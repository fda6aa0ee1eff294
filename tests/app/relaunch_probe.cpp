// SPDX-License-Identifier: MIT
// relaunch_probe RECORD [ARGS...]: the first run records itself and asks for relaunch_app with
// the arguments it received; the next instance records its arguments and working directory.
// With RELAUNCH_PROBE_WAIT set to a path, the first run asks only once that path exists (so that
// its own file can be replaced meanwhile), and the next instance records its executable's inode.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/page_commands.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::filesystem::path record = argv[1];
    const bool relaunched = std::filesystem::exists(record);
    std::ofstream out(record, std::ios::app);
    out << (relaunched ? "second" : "first") << " pid=" << getpid()
        << " cwd=" << std::filesystem::current_path().string();
    for (int i = 1; i < argc; ++i) out << " [" << argv[i] << "]";
    const char* wait_for = std::getenv("RELAUNCH_PROBE_WAIT");
    struct stat executable {};
    if (wait_for != nullptr && relaunched && ::stat("/proc/self/exe", &executable) == 0) {
        out << " inode=" << executable.st_ino;
    }
    out << "\n";
    out.close();
    if (relaunched) return 0;
    if (wait_for != nullptr) {
        while (!std::filesystem::exists(wait_for)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::vector<std::string> arguments(argv + 1, argv + argc);
    orvanta::commands::set_relaunch_arguments(arguments);
    orvanta::commands::handle_page_command("relaunch_app", nlohmann::json::object());
    return 3;  // not reached: relaunch_app ends the process
}
