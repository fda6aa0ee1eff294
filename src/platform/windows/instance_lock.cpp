// SPDX-License-Identifier: MIT
#include "platform/instance_lock.hpp"

#include <string>
#include <vector>

#include "platform/windows/win32.hpp"

// After windows.h.
#include <aclapi.h>
#include <sddl.h>

namespace orvanta::platform {

namespace {

// The user this process runs as, from its token; empty when it cannot be read.
std::vector<BYTE> current_user() {
    HANDLE raw_token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return {};
    win32::UniqueHandle token(raw_token);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    return std::vector<BYTE>(static_cast<const BYTE*>(sid),
                             static_cast<const BYTE*>(sid) + ::GetLengthSid(sid));
}

// Owned by the user, who alone (with the system) may open it. The owner is named, as an elevated
// process would otherwise make the Administrators group the owner, and the check below would
// take the user's own instance for another user's.
struct OwnDescriptor {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ~OwnDescriptor() {
        if (descriptor != nullptr) ::LocalFree(descriptor);
    }
};

bool make_own_descriptor(std::vector<BYTE>& user, OwnDescriptor& out) {
    LPWSTR user_text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<PSID>(user.data()), &user_text)) return false;
    const std::wstring sddl =
        std::wstring(L"O:") + user_text + L"D:P(A;;GA;;;" + user_text + L")(A;;GA;;;SY)";
    ::LocalFree(user_text);
    return ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                  &out.descriptor, nullptr) != FALSE;
}

// Whether the mutex that already bore the name was made by the user (an instance of theirs).
bool owned_by(HANDLE mutex, std::vector<BYTE>& user) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                          nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool same = owner != nullptr && ::EqualSid(owner, reinterpret_cast<PSID>(user.data()));
    ::LocalFree(descriptor);
    return same;
}

}  // namespace

InstanceLock::InstanceLock(std::string_view identifier) {
    // Local\: one instance per user session, as another user's session has its own namespace.
    // Another user can still share the session's namespace (a program started as them), make the
    // mutex first and keep the user out of it, or let them open it: neither counts as held, and
    // the start goes on unguarded. Not inheritable, so neither the server nor the next instance
    // of relaunch_app keeps it.
    const std::wstring name = L"Local\\" + win32::widen(identifier);
    std::vector<BYTE> user = current_user();
    OwnDescriptor own;
    if (user.empty() || !make_own_descriptor(user, own)) return;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, own.descriptor, FALSE};
    win32::UniqueHandle mutex(::CreateMutexW(&attributes, FALSE, name.c_str()));
    const DWORD outcome = ::GetLastError();
    if (!mutex.valid()) {
        if (outcome == ERROR_ACCESS_DENIED)
            passed_over_.push_back({win32::narrow(name), PassedOver::Why::NameTakenByAnotherUser});
        return;
    }
    if (outcome == ERROR_ALREADY_EXISTS) {
        if (owned_by(mutex.get(), user)) {
            state_ = State::HeldByAnother;
        } else {
            passed_over_.push_back({win32::narrow(name), PassedOver::Why::NameTakenByAnotherUser});
        }
        return;
    }
    native_ = reinterpret_cast<std::intptr_t>(mutex.release());
    state_ = State::Held;
}

void InstanceLock::release() {
    if (native_ == -1) return;
    ::CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = -1;
}

}  // namespace orvanta::platform
