// SPDX-License-Identifier: MIT
#include "platform/instance_lock.hpp"

#include <string>

#include "platform/windows/win32.hpp"

namespace orvanta::platform {

InstanceLock::InstanceLock(std::string_view identifier) {
    // Local\: one instance per user session, as another user's session has its own namespace.
    // Not inheritable, so neither the server nor the next instance of relaunch_app keeps it.
    const std::wstring name = L"Local\\" + win32::widen(identifier);
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        state_ = ::GetLastError() == ERROR_ACCESS_DENIED ? State::HeldByAnother : State::Unavailable;
        return;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        state_ = State::HeldByAnother;
        return;
    }
    native_ = reinterpret_cast<std::intptr_t>(mutex);
    state_ = State::Held;
}

void InstanceLock::release() {
    if (native_ == -1) return;
    ::CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = -1;
}

}  // namespace orvanta::platform
