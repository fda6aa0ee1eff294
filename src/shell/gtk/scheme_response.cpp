// SPDX-License-Identifier: MIT
#include "shell/gtk/scheme_response.hpp"

namespace orvanta::shell::gtk {

// The caller keeps its own reference to the stream and still has to release it afterwards.
void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeAnswer& answer, GInputStream* body,
                           gint64 length) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    // This drops only the reference made above; WebKit holds its own while it still needs the
    // response.
    g_object_unref(response);
}

void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeAnswer& answer,
                           std::string_view body) {
    // WebKit may still be reading after this call returns, when the storage behind the view can be
    // gone, hence the copy.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // An empty body gives length 0, which is a known length, unlike -1.
    finish_scheme_request(request, answer, stream, static_cast<gint64>(body.size()));
    // The stream holds the bytes, so they last as long as WebKit keeps the stream.
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace orvanta::shell::gtk
