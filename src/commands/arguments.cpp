// SPDX-License-Identifier: MIT
#include "commands/arguments.hpp"

namespace orvanta::commands {

// Turns a page's JSON arguments into plain strings and words the error when that fails.
// decode_string_arguments walks the wanted keys in order and stops at the first bad one;
// describe_unexpected supplies the part of its type error that names what was found. Scalars are
// shown with their value, while arrays, objects and binary data are named by kind only, so a large
// one does not swell the message.
std::string describe_unexpected(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
            return "null";
        case Type::boolean:
            return "boolean `" + value.dump() + "`";
        case Type::number_integer:
        case Type::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Type::number_float:
            return "floating point `" + value.dump() + "`";
        case Type::string:
            return "string " + value.dump();
        case Type::array:
            return "sequence";
        case Type::object:
            return "map";
        case Type::binary:
            return "byte array";
        case Type::discarded:
            break;
    }
    return "unknown value";
}

Result<std::vector<std::string>> decode_string_arguments(std::string_view command, const nlohmann::json& args,
                                                         std::span<const std::string_view> keys) {
    std::vector<std::string> values;
    values.reserve(keys.size());
    for (std::string_view key : keys) {
        // Anything but an object carries no named arguments at all.
        const auto found = args.is_object() ? args.find(key) : args.end();
        // Only a missing key or a non-object ends here. With {"path": null} the key is present, so
        // it fails the type check below instead.
        if (!args.is_object() || found == args.end()) {
            return Error{"command " + std::string(command) + " missing required key " + std::string(key)};
        }
        if (!found->is_string()) {
            return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                         "`: invalid type: " + describe_unexpected(*found) + ", expected a string"};
        }
        // Positions follow `keys`, so on success a command row can read a[0] or a[1] without
        // checking the size.
        values.push_back(found->get<std::string>());
    }
    return values;
}

}  // namespace orvanta::commands
