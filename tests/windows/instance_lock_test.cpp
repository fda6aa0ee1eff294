// SPDX-License-Identifier: MIT
// The instance lock's mutex on Windows: the session's second lock is refused, and a mutex of that
// name that the user may not open, or that another owner made, is not taken for a running
// instance: the lock is then unavailable and says which name it passed over.
#include "platform/instance_lock.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support.hpp"

// After windows.h (through support.hpp).
#include <sddl.h>

namespace orvanta::wintest {
namespace {

using platform::InstanceLock;
using platform::win32::UniqueHandle;
using platform::win32::widen;
using Why = InstanceLock::PassedOver::Why;

// A name of this process's own, so that two test processes never meet.
std::string lock_identifier(const char* what) {
    return std::string("org.orvanta.lock-test.") + what + "." + std::to_string(::GetCurrentProcessId());
}

// A mutex made before the lock, with the security of `sddl`, as another user's program would.
UniqueHandle mutex_made_first(const std::string& identifier, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                                nullptr)) {
        return {};
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    UniqueHandle mutex(::CreateMutexW(&attributes, FALSE, (L"Local\\" + widen(identifier)).c_str()));
    ::LocalFree(descriptor);
    return mutex;
}

TEST(WindowsInstanceLock, ASecondLockOfTheUserIsRefusedUntilTheFirstIsReleased) {
    const std::string identifier = lock_identifier("second");
    InstanceLock first(identifier);
    EXPECT_EQ(first.state(), InstanceLock::State::Held);
    EXPECT_TRUE(first.passed_over().empty());
    InstanceLock second(identifier);
    EXPECT_EQ(second.state(), InstanceLock::State::HeldByAnother);
    EXPECT_TRUE(second.passed_over().empty());
    first.release();
    InstanceLock third(identifier);
    EXPECT_EQ(third.state(), InstanceLock::State::Held);
}

struct ForeignMutexCase {
    const char* name;
    const wchar_t* sddl;
};

void PrintTo(const ForeignMutexCase& c, std::ostream* out) { *out << c.name; }

class ForeignMutex : public ::testing::TestWithParam<ForeignMutexCase> {};

TEST_P(ForeignMutex, IsNotTakenForARunningInstance) {
    const std::string identifier = lock_identifier(GetParam().name);
    UniqueHandle foreign = mutex_made_first(identifier, GetParam().sddl);
    if (!foreign.valid()) GTEST_SKIP() << "this system does not let such a mutex be made here";
    InstanceLock lock(identifier);
    EXPECT_EQ(lock.state(), InstanceLock::State::Unavailable);
    ASSERT_EQ(lock.passed_over().size(), 1u);
    EXPECT_EQ(lock.passed_over()[0].place, "Local\\" + identifier);
    EXPECT_EQ(lock.passed_over()[0].why, Why::NameTakenByAnotherUser);
}

INSTANTIATE_TEST_SUITE_P(Mutexes, ForeignMutex,
                         ::testing::Values(
                             // No one may open it: creating the name answers "access denied".
                             ForeignMutexCase{"ClosedToEveryone", L"D:P"},
                             // Anyone may open it, but its owner is not the user.
                             ForeignMutexCase{"OwnedByTheAdministrators", L"O:BAD:P(A;;GA;;;WD)"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta::wintest
