// SPDX-License-Identifier: MIT
// The one place where an answer to a request of the shell's own schemes (compiled-in pages,
// local files) is built and handed to WebKit. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>
#include <string_view>

namespace orvanta::shell::gtk {

struct SchemeAnswer {
    int status = 200;
    std::string content_type;
    std::map<std::string, std::string> headers;
};

// Finishes `request` with `answer` and a body read from `body` (`length` bytes, or -1 when not
// known). WebKit reads the stream itself, asynchronously; the stream gains a reference.
void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeAnswer& answer, GInputStream* body,
                           gint64 length);
// The same with a body held in memory (copied).
void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeAnswer& answer,
                           std::string_view body);

}  // namespace orvanta::shell::gtk
