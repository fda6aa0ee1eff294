// SPDX-License-Identifier: MIT
// POSIX: the two blocking HTTP calls to the loopback analysis server, through libcurl.
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/platform.hpp"

namespace orvanta::platform {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// The response body is never looked at; accepting it keeps the transfer from failing.
std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// A handle with the settings every request shares. curl_global_init is not safe to race with
// other threads' first use, so it runs exactly once; it is never undone.
Easy new_request(const std::string& url, unsigned timeout_ms) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Easy easy(curl_easy_init());
    if (!easy) return easy;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    // Signals would be delivered to whichever thread happens to run; the launcher is not the
    // main thread, so the resolver's alarm-based timeout must stay off.
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms));
    // The server is on the loopback host; a proxy from the user's environment must not see it.
    curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, discard_body);
    return easy;
}

}  // namespace

std::optional<int> http_get_status(const std::string& url, unsigned timeout_ms) {
    Easy easy = new_request(url, timeout_ms);
    if (!easy) return std::nullopt;
    curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
    if (curl_easy_perform(easy.get()) != CURLE_OK) return std::nullopt;
    long status = 0;
    if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0) {
        return std::nullopt;
    }
    return static_cast<int>(status);
}

bool http_port_accepts(const std::string& url, unsigned timeout_ms) {
    Easy easy = new_request(url, timeout_ms);
    if (!easy) return false;
    curl_easy_setopt(easy.get(), CURLOPT_CONNECT_ONLY, 1L);
    return curl_easy_perform(easy.get()) == CURLE_OK;
}

void http_post_empty(const std::string& url, unsigned timeout_ms) {
    Easy easy = new_request(url, timeout_ms);
    if (!easy) return;
    curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_perform(easy.get());
}

}  // namespace orvanta::platform
