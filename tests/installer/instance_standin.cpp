// SPDX-License-Identifier: MIT
// Test resource: holds the program's single-instance lock as a running Orvanta does.
//   installer_instance_standin <ready file>   takes the lock, creates <ready file>, runs until ended
#include <windows.h>

#include <string>

#include "manifest/manifest.hpp"
#include "platform/instance_lock.hpp"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    orvanta::platform::InstanceLock lock(std::string(orvanta::manifest::manifest().identity.identifier));
    if (lock.state() != orvanta::platform::InstanceLock::State::Held) return 1;
    HANDLE ready =
        ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 1;
    ::CloseHandle(ready);
    ::Sleep(INFINITE);
    return 0;
}
