// SPDX-License-Identifier: MIT
// Windows: a process opened as a handle. Its id is not given to another process while the handle
// is open, and the handle itself only ever names this process.
#include "platform/process_ref.hpp"

#include "platform/windows/win32.hpp"

namespace orvanta::platform {

void ProcessRef::release() {
    if (native_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = kNone;
}

bool ProcessRef::running() const {
    return native_ != kNone && ::WaitForSingleObject(reinterpret_cast<HANDLE>(native_), 0) == WAIT_TIMEOUT;
}

bool ProcessRef::end(unsigned wait_ms) const {
    if (native_ == kNone) return false;
    const auto process = reinterpret_cast<HANDLE>(native_);
    ::TerminateProcess(process, 1);  // fails for one that is ending already: fine
    return ::WaitForSingleObject(process, wait_ms) == WAIT_OBJECT_0;
}

std::optional<ProcessRef> open_process(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    HANDLE process =
        ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return std::nullopt;
    return ProcessRef(reinterpret_cast<std::intptr_t>(process), pid);
}

}  // namespace orvanta::platform
