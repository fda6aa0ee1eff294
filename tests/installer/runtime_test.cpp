// SPDX-License-Identifier: MIT
// The WebView2 runtime step with a loopback server of the test standing for Microsoft's address
// (the tests' setup program fetches from 127.0.0.1:ORVANTA_INSTALLER_PORT) and a stand-in
// bootstrapper that journals its arguments and records a runtime version: unsigned, signed by
// another publisher, and signed as Microsoft under a test root trusted in this Wine prefix only.
#include <gtest/gtest.h>

#include "installed.hpp"

// After windows.h.
#include <wincrypt.h>

namespace orvanta::installer_test {
namespace {

using wintest::LoopbackServer;
using wintest::ScopedVariable;

const std::string kDownloadPath = "/MicrosoftEdgeWebview2Setup.exe";

std::string served(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The tests' root certificate in the machine's trusted roots for the object's lifetime.
class TrustedTestRoot {
public:
    TrustedTestRoot() {
        const Result<std::string> der = platform::read_file(wintest::resource(L"root.der"));
        EXPECT_TRUE(der) << "no root.der";
        store_ = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
        EXPECT_NE(store_, nullptr);
        if (!der || store_ == nullptr) return;
        EXPECT_TRUE(::CertAddEncodedCertificateToStore(
            store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.value().data()),
            static_cast<DWORD>(der.value().size()), CERT_STORE_ADD_REPLACE_EXISTING, &added_));
    }
    ~TrustedTestRoot() {
        if (added_ != nullptr) ::CertDeleteCertificateFromStore(added_);  // frees the context too
        if (store_ != nullptr) ::CertCloseStore(store_, 0);
    }

private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};

struct RuntimeCase {
    const char* name;
    const wchar_t* served_file;  // nullptr: nothing listens at the address
    bool runs;                   // the bootstrapper passes the check and is run
};

void PrintTo(const RuntimeCase& c, std::ostream* out) { *out << c.name; }

const RuntimeCase kCases[] = {
    {"ServerDown", nullptr, false},
    {"Unsigned", L"bootstrapper-unsigned.exe", false},
    {"SignedByAnotherPublisher", L"bootstrapper-other-publisher.exe", false},
    {"SignedAsMicrosoft", L"bootstrapper-microsoft.exe", true},
};

class RuntimeStep : public InstallerTest, public ::testing::WithParamInterface<RuntimeCase> {
protected:
    // The loopback server for the case (none for ServerDown).
    std::unique_ptr<LoopbackServer> serve() {
        if (GetParam().served_file == nullptr) return nullptr;
        return std::make_unique<LoopbackServer>(served(contents(wintest::resource(GetParam().served_file))),
                                                ORVANTA_INSTALLER_PORT);
    }
    void expect_served_once(LoopbackServer* server) {
        if (server == nullptr) return;
        const std::vector<std::string> requests = server->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0].starts_with("GET " + kDownloadPath + " HTTP/1.1")) << requests[0];
    }
    // The stand-in's journal: one line per run.
    std::vector<std::string> runs() { return wintest::lines_of(journal_); }

    TrustedTestRoot root_;
    TempFolder journal_folder_{L"-journal"};
    fs::path journal_ = journal_folder_.path() / L"journal.txt";
    ScopedVariable journal_variable_{L"ORVANTA_TEST_BOOTSTRAPPER_JOURNAL", journal_.native()};
};

// The setup program without the runtime: the bootstrapper is fetched, run only when it passes the
// check, and the runtime checked again; otherwise status 3, with the installation complete.
TEST_P(RuntimeStep, TheInstallerRunsOnlyAVerifiedBootstrapperAndCompletesEitherWay) {
    std::unique_ptr<LoopbackServer> server = serve();
    const std::optional<DWORD> status = run_setup(L"/S", temp_.path());

    expect_served_once(server.get());
    if (GetParam().runs) {
        EXPECT_EQ(runs(), std::vector<std::string>{"/silent /install"});
        EXPECT_EQ(status, std::optional<DWORD>(0)) << "the second check did not find the runtime it recorded";
    } else {
        EXPECT_TRUE(runs().empty()) << "a bootstrapper that failed the check was run";
        EXPECT_EQ(status, std::optional<DWORD>(3));
        EXPECT_FALSE(registry_key_exists(HKEY_CURRENT_USER, kRuntimeKey));
    }
    // Either way the installation itself is complete.
    EXPECT_TRUE(platform::path_exists(default_install_folder() / L"orvanta.exe"));
    EXPECT_TRUE(platform::path_exists(start_menu_shortcut()));
    EXPECT_EQ(registry_text(HKEY_CURRENT_USER, kUninstallKey, L"DisplayName"),
              std::optional<std::wstring>(L"Orvanta"));
    EXPECT_TRUE(files_below(temp_.path()).empty()) << "the setup program left temporary files";
}

// The helper alone, into a folder of the test: what fails the check is deleted at once and never
// run; what passes is run with /silent /install, then deleted too.
TEST_P(RuntimeStep, TheHelperDeletesWhatFailsTheCheckWithoutRunningIt) {
    std::unique_ptr<LoopbackServer> server = serve();
    TempFolder download(L"-download");
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(ORVANTA_INSTALLER_PORT) +
                             platform::win32::widen(kDownloadPath);
    const std::optional<DWORD> status =
        run(setup_helper(), L"install-runtime \"" + url + L"\" \"" + download.path().native() + L"\"");

    expect_served_once(server.get());
    const DWORD expected = GetParam().served_file == nullptr ? 2 : GetParam().runs ? 0 : 3;
    EXPECT_EQ(status, std::optional<DWORD>(expected));
    EXPECT_EQ(runs(),
              GetParam().runs ? std::vector<std::string>{"/silent /install"} : std::vector<std::string>{});
    EXPECT_TRUE(files_below(download.path()).empty()) << "the download was left behind";
}

INSTANTIATE_TEST_SUITE_P(Installer, RuntimeStep, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta::installer_test
