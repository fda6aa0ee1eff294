// SPDX-License-Identifier: MIT
// The setup program's native helper: what NSIS has no dependable means for. The installer extracts
// it to its private plug-in folder and runs it with one command; the exit status is the answer
// (the values below are the installer's contract, packaging/windows/orvanta.nsi reads them).
#pragma once

#include <windows.h>

#include <string>

namespace orvanta::setup {

// `install-runtime`
enum RuntimeStatus : int {
    kBootstrapperRan = 0,   // downloaded, signed by Microsoft, run with /silent /install and waited for
    kUsage = 1,             // wrong arguments
    kDownloadFailed = 2,    // no answer, not 200, or the file could not be written
    kSignatureRefused = 3,  // the download failed the signature check: it was deleted, never run
    kStartFailed = 4,       // the verified file could not be started
};

// Downloads `url` into the new file `destination` (replaced if present). False on any failure;
// a partial file is deleted.
bool download(const std::wstring& url, const std::wstring& destination);

// Whether the open file carries a valid Authenticode signature (WinVerifyTrust, chain to a trusted
// root) whose signer's name is `signer`.
bool signed_by(HANDLE file, const std::wstring& path, const std::wstring& signer);

// Creates (or replaces) the shell link `link` to `target`, starting in the target's folder, with
// the target's icon and `app_id` as its AppUserModelID (so the taskbar groups the program's
// windows under the shortcut). False when any step fails.
bool create_shortcut(const std::wstring& link, const std::wstring& target, const std::wstring& app_id);

// True once no process holds the named mutex, checked every 250 ms for at most `seconds`.
bool wait_until_released(const std::wstring& mutex_name, unsigned seconds);

}  // namespace orvanta::setup
