// SPDX-License-Identifier: MIT
#include "shell/win32/webview2_options.hpp"

#include <atomic>
#include <cstring>
#include <utility>

#include "platform/windows/win32.hpp"
#include "shell/page_address.hpp"
#include "shell/win32/webview2_completion.hpp"

namespace orvanta::shell::win32::webview2 {

namespace {

// The engine frees what a getter gives with CoTaskMemFree.
LPWSTR task_copy(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

// A text property: unset (nullptr) until put.
struct TextProperty {
    bool set = false;
    std::wstring value;

    HRESULT get(LPWSTR* out) const {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (!set) return S_OK;
        *out = task_copy(value);
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT put(LPCWSTR text) {
        set = text != nullptr;
        value = text != nullptr ? text : L"";
        return S_OK;
    }
};

HRESULT get_flag(BOOL value, BOOL* out) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
}

class Registration final
    : public ComObject<ICoreWebView2CustomSchemeRegistration, IID_ICoreWebView2CustomSchemeRegistration> {
public:
    explicit Registration(SchemeRegistration scheme) : scheme_(std::move(scheme)) {}

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
        if (name == nullptr) return E_POINTER;
        *name = task_copy(scheme_.name);
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
        return get_flag(scheme_.treat_as_secure, value);
    }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
        scheme_.treat_as_secure = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
        return get_flag(scheme_.has_authority_component, value);
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
        scheme_.has_authority_component = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (count == nullptr || origins == nullptr) return E_POINTER;
        *count = 0;
        *origins = nullptr;
        const auto& allowed = scheme_.allowed_origins;
        if (allowed.empty()) return S_OK;
        auto* list = static_cast<LPWSTR*>(::CoTaskMemAlloc(allowed.size() * sizeof(LPWSTR)));
        if (list == nullptr) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < allowed.size(); ++i) {
            list[i] = task_copy(allowed[i]);
            if (list[i] == nullptr) {
                for (std::size_t j = 0; j < i; ++j) ::CoTaskMemFree(list[j]);
                ::CoTaskMemFree(list);
                return E_OUTOFMEMORY;
            }
        }
        *origins = list;
        *count = static_cast<UINT32>(allowed.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
        if (count > 0 && origins == nullptr) return E_POINTER;
        scheme_.allowed_origins.assign(origins, origins + count);
        return S_OK;
    }

private:
    SchemeRegistration scheme_;
};

class Options final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions4 {
public:
    explicit Options(const std::vector<SchemeRegistration>& schemes) {
        target_version_.put(ORVANTA_WEBVIEW2_TARGET_VERSION);
        for (const SchemeRegistration& scheme : schemes) registrations_.push_back(new Registration(scheme));
    }
    ~Options() { release_registrations(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, IID_ICoreWebView2EnvironmentOptions)) {
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        } else if (IsEqualIID(asked, IID_ICoreWebView2EnvironmentOptions4)) {
            *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return arguments_.get(value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return arguments_.put(value);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return language_.get(value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return language_.put(value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return target_version_.get(value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return target_version_.put(value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        return get_flag(single_sign_on_, allow);
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        single_sign_on_ = allow;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
        if (count == nullptr || registrations == nullptr) return E_POINTER;
        *count = 0;
        *registrations = nullptr;
        if (registrations_.empty()) return S_OK;
        auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            ::CoTaskMemAlloc(registrations_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (list == nullptr) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < registrations_.size(); ++i) {
            registrations_[i]->AddRef();
            list[i] = registrations_[i];
        }
        *registrations = list;
        *count = static_cast<UINT32>(registrations_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
        UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
        if (count > 0 && registrations == nullptr) return E_POINTER;
        release_registrations();
        for (UINT32 i = 0; i < count; ++i) {
            registrations[i]->AddRef();
            registrations_.push_back(registrations[i]);
        }
        return S_OK;
    }

private:
    void release_registrations() {
        for (ICoreWebView2CustomSchemeRegistration* registration : registrations_) registration->Release();
        registrations_.clear();
    }

    std::atomic<ULONG> references_{1};
    TextProperty arguments_, language_, target_version_;
    BOOL single_sign_on_ = FALSE;
    std::vector<ICoreWebView2CustomSchemeRegistration*> registrations_;
};

}  // namespace

std::vector<SchemeRegistration> shell_schemes() {
    return {
        {platform::win32::widen(std::string(kAppScheme)), true, true, {}},
        {platform::win32::widen(std::string(kAssetScheme)), true, true, {}},
    };
}

ICoreWebView2EnvironmentOptions* make_environment_options(const std::vector<SchemeRegistration>& schemes) {
    return new Options(schemes);
}

}  // namespace orvanta::shell::win32::webview2
