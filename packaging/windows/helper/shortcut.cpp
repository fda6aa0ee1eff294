// SPDX-License-Identifier: MIT
// clang-format off
#include "helper.hpp"
#include <objbase.h>
#include <objidl.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>
// clang-format on

#include <filesystem>

namespace orvanta::setup {
namespace {

// PKEY_AppUserModel_ID ({9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5), spelt out so no GUID library
// is needed.
constexpr PROPERTYKEY kAppUserModelId = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// Owns one COM reference and releases it at scope exit. The pointer stays null when a step of
// create_shortcut fails before the interface is obtained, hence the check. Never copy one: both
// copies would release the same reference.
template <class Interface>
struct Releaser {
    Interface* pointer = nullptr;
    ~Releaser() {
        if (pointer != nullptr) pointer->Release();
    }
};

}  // namespace

bool create_shortcut(const std::wstring& link, const std::wstring& target, const std::wstring& app_id) {
    // S_FALSE (COM already initialised on this thread) also counts as success and needs its own
    // CoUninitialize. A failure must not be balanced by one, though the shell link is still tried.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool saved = false;
    {
        // The Releasers live in this inner block so that their interfaces are released before
        // CoUninitialize runs.
        Releaser<IShellLinkW> shell_link;
        if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         reinterpret_cast<void**>(&shell_link.pointer)))) {
            const std::wstring folder = std::filesystem::path(target).parent_path().native();
            Releaser<IPropertyStore> store;
            Releaser<IPersistFile> file;
            PROPVARIANT value{};
            value.vt = VT_LPWSTR;
            value.pwszVal = const_cast<wchar_t*>(app_id.c_str());  // read only by SetValue
            // The chain stops at the first failure. Commit has to precede Save for the app id to
            // reach the link file, and Save comes last, so an earlier failure leaves `link`
            // untouched.
            saved = SUCCEEDED(shell_link.pointer->SetPath(target.c_str())) &&
                    SUCCEEDED(shell_link.pointer->SetWorkingDirectory(folder.c_str())) &&
                    SUCCEEDED(shell_link.pointer->SetIconLocation(target.c_str(), 0)) &&
                    SUCCEEDED(shell_link.pointer->QueryInterface(IID_IPropertyStore,
                                                                 reinterpret_cast<void**>(&store.pointer))) &&
                    SUCCEEDED(store.pointer->SetValue(kAppUserModelId, value)) &&
                    SUCCEEDED(store.pointer->Commit()) &&
                    SUCCEEDED(shell_link.pointer->QueryInterface(IID_IPersistFile,
                                                                 reinterpret_cast<void**>(&file.pointer))) &&
                    SUCCEEDED(file.pointer->Save(link.c_str(), TRUE));
        }
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    return saved;
}

}  // namespace orvanta::setup
