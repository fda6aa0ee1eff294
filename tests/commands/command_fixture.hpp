// SPDX-License-Identifier: MIT
// Runs page commands in-process against a temporary folder, with the settings folder inside it
// and the standard output captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "commands/page_commands.hpp"
#include "platform/platform.hpp"
#include "testkit.hpp"

namespace orvanta::commands {

struct Outcome {
    shell::CommandResult answer;
    std::string log;
};

class CommandFixture {
public:
    testkit::TempFolder temp;
    std::filesystem::path app_data = temp / "appdata";
    testkit::ScopedEnvironment local{"LOCALAPPDATA", platform::path_to_utf8(app_data)};

    // The UTF-8 text of a path inside the temporary folder, as a page would send it.
    std::string at(const std::string& name) const { return platform::path_to_utf8(temp / name); }
    std::filesystem::path config_file() const { return app_data / "Orvanta" / "config.json"; }

    Outcome run(const std::string& name, const nlohmann::json& args) const {
        testkit::CapturedOutput output;
        shell::CommandResult answer = handle_page_command(name, args);
        return Outcome{std::move(answer), output.finish()};
    }
};

inline std::string error_text(int code) { return platform::system_error_text(code); }

}  // namespace orvanta::commands
