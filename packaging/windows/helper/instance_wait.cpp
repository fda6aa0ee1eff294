// SPDX-License-Identifier: MIT
#include "helper.hpp"

namespace orvanta::setup {

bool wait_until_released(const std::wstring& mutex_name, unsigned seconds) {
    for (unsigned long long waited_ms = 0;; waited_ms += 250) {
        HANDLE held = ::OpenMutexW(SYNCHRONIZE, FALSE, mutex_name.c_str());
        // Opened: a running instance owns it. Access denied: it exists, owned by someone else.
        const bool exists = held != nullptr || ::GetLastError() == ERROR_ACCESS_DENIED;
        if (held != nullptr) ::CloseHandle(held);
        if (!exists) return true;
        if (waited_ms >= seconds * 1000ull) return false;
        ::Sleep(250);
    }
}

}  // namespace orvanta::setup
