// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "testkit.hpp"

namespace orvanta::testkit {

// Holds the helpers that need no platform calls of their own and builds them on set_environment()
// and process_id(), which are implemented per system. The guards change something in the
// constructor and undo it in the destructor, so nested guards on one variable unwind correctly in
// reverse order. The old value is copied before the new one is set, because the pointer from
// getenv may not survive the change.
ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = std::string(old);
    set_environment(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { set_environment(name_, previous_); }

std::string unique_name_part() {
    static std::random_device source;
    const std::uint64_t bits = (std::uint64_t{source()} << 32) ^ source();
    // Sixteen hex digits and the terminating zero.
    char random[17];
    std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(bits));
    return std::to_string(process_id()) + "-" + random;
}

TempFolder::TempFolder() {
    // create_directory is false for a folder that exists already: never share one.
    for (;;) {
        path_ = std::filesystem::temp_directory_path() / ("orvanta-test-" + unique_name_part());
        if (std::filesystem::create_directory(path_)) return;
    }
}

TempFolder::~TempFolder() {
    // Errors are discarded because a destructor must not throw.
    std::error_code ignored;
    // Restore write access first, or folders a test made read-only would stay behind.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are skipped: permissions() follows them and would change a folder outside this
        // one.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string read_bytes(const std::filesystem::path& path) {
    // Binary mode keeps line endings as stored. A file that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace orvanta::testkit
