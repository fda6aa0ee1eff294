// SPDX-License-Identifier: MIT
// Windows: file existence, whole-file reads, atomic replacement, folder creation.
// Paths go to the W functions as std::filesystem::path's native UTF-16, so non-ASCII names work.
#include <algorithm>
#include <atomic>
#include <exception>
#include <string>

#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"

namespace orvanta::platform {

using win32::UniqueHandle;

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// std::filesystem::path happily holds a NUL, but the W functions would see a shorter path.
bool has_nul(const std::filesystem::path& path) { return path.native().find(L'\0') != std::wstring::npos; }

bool is_existing_folder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A symbolic link (or any other reparse point) is replaced by the file it leads to, so that the
// link survives the write. When the link cannot be followed the path is used as it is.
std::filesystem::path follow_link(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
    UniqueHandle target(::CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!target.valid()) return path;
    std::wstring final_path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(target.get(), final_path.data(),
                                                         static_cast<DWORD>(final_path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return path;
        if (length < final_path.size()) {
            final_path.resize(length);
            return std::filesystem::path(final_path);
        }
        final_path.assign(length, L'\0');
    }
}

// Creates an empty file beside `target` under a name no one else uses.
UniqueHandle create_temporary_beside(const std::filesystem::path& target, std::filesystem::path& temporary) {
    static std::atomic<unsigned> counter{0};
    // Only a prefix of the name: a target named close to the 255-unit limit must still fit.
    std::wstring stem = target.filename().native().substr(0, 64);
    if (!stem.empty() && IS_HIGH_SURROGATE(stem.back())) stem.pop_back();
    for (int attempt = 0;; ++attempt) {
        std::wstring name = L"." + stem + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter.fetch_add(1));
        temporary = target.parent_path() / name;
        UniqueHandle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid() || ::GetLastError() != ERROR_FILE_EXISTS || attempt == 100) return file;
    }
}

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Puts the finished temporary file in the target's place with one rename, which replaces the
// target whole or not at all. The rename would give the file the temporary's attributes, so the
// target's visible ones (hidden, system, ...) are copied first. ReplaceFileW would do that too,
// but Wine's version drops them and leaves a stray backup file behind when it fails.
// The file's security settings come from its folder, as for any new file there.
DWORD move_into_place(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // What opening the target for writing would answer. Windows refuses to rename over a
        // read-only file as well, but Wine does not: the check keeps both alike.
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
        const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (kept != 0) ::SetFileAttributesW(temporary.c_str(), kept);
    }
    if (::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return ERROR_SUCCESS;
    return ::GetLastError();
}

DWORD create_directory_chain(const std::filesystem::path& path) {
    if (is_existing_folder(path)) return ERROR_SUCCESS;
    if (::CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
    DWORD error = ::GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        const std::filesystem::path parent = path.parent_path();
        if (parent.empty() || parent == path) return error;
        if (const DWORD parent_error = create_directory_chain(parent); parent_error != ERROR_SUCCESS)
            return parent_error;
        if (::CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
        error = ::GetLastError();
    }
    // Another process may have created it meanwhile; a file of that name is still an error.
    if (error == ERROR_ALREADY_EXISTS && is_existing_folder(path)) return ERROR_SUCCESS;
    return error;
}

Error not_a_regular_file(const std::filesystem::path& path) {
    return Error{path_to_utf8(path) + std::string(kNotARegularFile)};
}

// The error for a failed CreateFileW, from GetLastError(). Only a named pipe answers "busy" (all
// its instances taken, or one left behind by a client that has gone): it is no regular file.
Error open_failure(const std::filesystem::path& path) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_PIPE_BUSY) return not_a_regular_file(path);
    return win32::error_from_code(error);
}

// The existing target opened for writing (not truncated), or an empty handle when there is none.
// The open answers what a plain write would: ERROR_ACCESS_DENIED for a read-only file or a
// folder. A pipe, a console or a device is refused, so it is never replaced by a regular file.
Result<UniqueHandle> open_existing_for_writing(const std::filesystem::path& target) {
    UniqueHandle file(::CreateFileW(target.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return UniqueHandle();
        return open_failure(target);
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return not_a_regular_file(target);
    return file;
}

// The plain write: truncate and write through the handle already open. A failure part-way leaves
// the file partly written, as a plain write would.
Result<void> write_in_place(HANDLE file, std::string_view bytes) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file) ||
        !write_all(file, bytes) || !::FlushFileBuffers(file))
        return win32::last_error();
    return {};
}

}  // namespace

bool path_exists(const std::filesystem::path& path) {
    if (has_nul(path)) return false;
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<std::string> read_file(const std::filesystem::path& path) {
    if (has_nul(path)) return win32::error_from_code(ERROR_INVALID_NAME);
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return open_failure(path);
    // A pipe, a console or a device such as NUL: reading it could wait for ever or never end.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return not_a_regular_file(path);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return win32::last_error();
    // Never more than the size at open time: a file that keeps growing cannot exhaust memory.
    std::string content;
    try {
        content.resize(static_cast<std::size_t>(size.QuadPart));
    } catch (const std::exception&) {
        return win32::error_from_code(ERROR_NOT_ENOUGH_MEMORY);
    }
    std::size_t filled = 0;
    while (filled < content.size()) {
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - filled, 1u << 30));
        if (!::ReadFile(file.get(), content.data() + filled, chunk, &got, nullptr))
            return win32::last_error();
        if (got == 0) break;  // shrunk meanwhile
        filled += got;
    }
    content.resize(filled);
    return content;
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    if (has_nul(path)) return win32::error_from_code(ERROR_INVALID_NAME);
    // What CreateFileW("") would say; without this the temporary file would land in the working folder.
    if (path.empty()) return win32::error_from_code(ERROR_PATH_NOT_FOUND);
    const std::filesystem::path target = follow_link(path);
    auto existing = open_existing_for_writing(target);
    if (!existing) return Error{existing.error()};
    UniqueHandle in_place = std::move(existing).value();

    std::filesystem::path temporary;
    UniqueHandle file = create_temporary_beside(target, temporary);
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        // A folder that takes no new file, around a file we may write: write as a plain write would.
        if (in_place.valid() && error == ERROR_ACCESS_DENIED) return write_in_place(in_place.get(), bytes);
        return win32::error_from_code(error);
    }
    // Windows will not rename over a file that is open, even for sharing.
    in_place.reset();

    DWORD error = ERROR_SUCCESS;
    if (!write_all(file.get(), bytes) || !::FlushFileBuffers(file.get())) error = ::GetLastError();
    file.reset();
    if (error == ERROR_SUCCESS) error = move_into_place(temporary, target);
    if (error != ERROR_SUCCESS) {
        ::DeleteFileW(temporary.c_str());
        return win32::error_from_code(error);
    }
    return {};
}

Result<void> create_directories(const std::filesystem::path& path) {
    if (has_nul(path)) return win32::error_from_code(ERROR_INVALID_NAME);
    if (path.empty()) return {};
    const DWORD error = create_directory_chain(path);
    if (error != ERROR_SUCCESS) return win32::error_from_code(error);
    return {};
}

}  // namespace orvanta::platform
