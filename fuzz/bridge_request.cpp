// SPDX-License-Identifier: MIT
// A page bridge request from a page under the access rule, decoded and dispatched as the shell
// does: the program's commands (their argument decoding, without touching files or settings),
// the built-in facilities without side effects, events, and the answer's JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "commands/arguments.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/facilities/facilities.hpp"

namespace {

using namespace orvanta;
using nlohmann::json;

// The link pattern of the product's manifest.
constexpr const char* kLinkPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// The commands' table of named arguments, decoded exactly as the product decodes them.
shell::CommandResult page_command(const std::string& name, const json& args) {
    struct Row {
        std::string_view name;
        std::span<const std::string_view> keys;
    };
    static constexpr std::string_view path[] = {"path"};
    static constexpr std::string_view path_content[] = {"path", "content"};
    static constexpr std::string_view language[] = {"language"};
    static constexpr Row rows[] = {{"read_text_file", path},
                                   {"write_text_file", path_content},
                                   {"set_app_language", language},
                                   {"get_app_language", {}},
                                   {"relaunch_app", {}}};
    for (const Row& row : rows) {
        if (name != row.name) continue;
        auto decoded = commands::decode_string_arguments(row.name, args, row.keys);
        if (!decoded) return make_error(decoded.error());
        return json(decoded.value().size());
    }
    return make_error("command " + name + " not found");
}

const shell::bridge::Dispatcher& dispatcher() {
    static const shell::bridge::Dispatcher* instance = [] {
        auto* made =
            new shell::bridge::Dispatcher(shell::RemoteAccessRule{"localhost", {"main"}}, page_command,
                                          [](const std::string& event, const json& payload) {
                                              // What the backend sends to every page for an event.
                                              (void)shell::bridge::event_delivery_script(event, payload);
                                          });
        shell::facilities::FacilityTables tables;
        tables["app"] = shell::facilities::app_info_operations({"Orvanta", "1.0.0"});
        tables["notification"] = shell::facilities::notification_operations();
        tables["shell"] = shell::facilities::link_operations(
            kLinkPattern, [](const std::string&) -> Result<void> { return {}; });
        shell::facilities::install(*made, std::move(tables));
        return made;
    }();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const shell::bridge::PageLocation caller{"main", "http://localhost:8001/", "http", "localhost"};
    shell::CommandResult result = dispatcher().handle(request, caller);
    // The answer travels back as JSON text; it must always be printable.
    if (result.ok()) {
        const std::string text = shell::bridge::to_json_text(result.value());
        if (text.empty()) std::abort();
    }
    return 0;
}
