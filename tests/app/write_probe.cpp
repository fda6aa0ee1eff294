// SPDX-License-Identifier: MIT
// write_probe TARGET SOURCE: one write_text_file call that writes SOURCE's text to TARGET, for the
// soak, which kills it at random moments. Exits 0 when the command answered with success.
#include <fstream>
#include <sstream>
#include <string>

#include "commands/page_commands.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::ifstream source(argv[2], std::ios::binary);
    std::ostringstream text;
    text << source.rdbuf();
    const auto answer = orvanta::commands::handle_page_command(
        "write_text_file", nlohmann::json{{"path", argv[1]}, {"content", text.str()}});
    return answer ? 0 : 1;
}
