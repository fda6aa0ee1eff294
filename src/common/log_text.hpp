// SPDX-License-Identifier: MIT
// Text from pages and servers made fit for a log line or a title: one line, nothing a terminal
// would act on, nothing the user would not want kept in a log. Pure functions, safe from any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace orvanta::log {

// `text` with every control character escaped, so a page cannot break a log line in two or send
// a terminal escape sequence: C0 controls and DEL as "\xHH", C1 controls (U+0080 to U+009F) as
// "\uHHHH", and bytes that are not UTF-8 as "\xHH". Everything else is kept as it is.
std::string escape_controls(std::string_view text);

// An address as the logs show it: scheme, host (with its port) and path; no user name or
// password, query or fragment. For `keyed_scheme`, whose first path segment is a secret key,
// that segment is left out too. A "blob:" address shows the address inside it the same way; an
// address without a host shows its scheme and what follows up to a query, fragment or ','
// (a "data:" address shows its type, not its content). Control characters escaped.
std::string address_for_log(std::string_view address, std::string_view keyed_scheme = {});

// "scheme://host[:port]" of an address (of the address inside a "blob:" one), "scheme:" for one
// without a host. Control characters escaped.
std::string address_origin(std::string_view address);

}  // namespace orvanta::log
