// SPDX-License-Identifier: MIT
// orvanta-setup-helper.exe <command> ...   (run by the setup program; the exit status answers)
//   install-runtime <url> <folder>     fetch the WebView2 bootstrapper into <folder>, check that
//                                      Microsoft signed it, run it with /silent /install, wait,
//                                      delete it (RuntimeStatus)
//   shortcut <link> <target> <app-id>  a shell link with the AppUserModelID (0, else 1)
//   wait-instance <mutex> <seconds>    0 once no running Orvanta holds <mutex>, 1 at the limit
#include <cwchar>
#include <string>

#include "helper.hpp"
#include "platform/windows/win32.hpp"

namespace orvanta::setup {
namespace {

using platform::win32::UniqueHandle;

// Who signs the Evergreen bootstrapper.
constexpr wchar_t kRuntimeSigner[] = L"Microsoft Corporation";

int install_runtime(const std::wstring& url, const std::wstring& folder) {
    const std::wstring file = folder + L"\\MicrosoftEdgeWebview2Setup.exe";
    if (!download(url, file)) return kDownloadFailed;
    // Deleted whatever happens below: a file that failed the check is never left to be run later.
    struct DeleteAtEnd {
        const std::wstring& file;
        ~DeleteAtEnd() { ::DeleteFileW(file.c_str()); }
    } delete_at_end{file};
    int status = kStartFailed;
    {
        // Held open without sharing writes from the check to the end of the run, so what runs is
        // exactly what was checked. Closed (by leaving this block) before the file is deleted.
        UniqueHandle held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!held.valid()) return kDownloadFailed;
        if (!signed_by(held.get(), file, kRuntimeSigner)) return kSignatureRefused;
        std::wstring command = L"\"" + file + L"\" /silent /install";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (::CreateProcessW(file.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             folder.c_str(), &startup, &started)) {
            UniqueHandle thread(started.hThread);
            UniqueHandle process(started.hProcess);
            ::WaitForSingleObject(process.get(), INFINITE);
            status = kBootstrapperRan;
        }
    }
    return status;
}

int run(int argc, wchar_t** argv) {
    if (argc < 2) return kUsage;
    const std::wstring command = argv[1];
    if (command == L"install-runtime" && argc == 4) return install_runtime(argv[2], argv[3]);
    if (command == L"shortcut" && argc == 5) return create_shortcut(argv[2], argv[3], argv[4]) ? 0 : 1;
    if (command == L"wait-instance" && argc == 4) {
        return wait_until_released(argv[2], static_cast<unsigned>(std::wcstoul(argv[3], nullptr, 10))) ? 0
                                                                                                       : 1;
    }
    return kUsage;
}

}  // namespace
}  // namespace orvanta::setup

int wmain(int argc, wchar_t** argv) { return orvanta::setup::run(argc, argv); }
