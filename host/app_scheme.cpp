// Serving the shell's own scheme: the embedded page files, and nothing else.
#include <map>

#include "base/glib_handles.h"
#include "host/app_impl.h"
#include "host/assets.h"
#include "host/log.h"
#include "host/page_guard.h"

namespace host {

using namespace app_detail;

namespace {

// Makes a value fit inside the double-quoted attributes that meta_tags writes: a"b&c becomes
// a&quot;b&amp;c. Characters are taken one at a time from the input, so the & of an inserted
// entity is not escaped again.
std::string html_attribute(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '"': escaped += "&quot;"; break;
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// An empty map gives an empty string, which serve() takes as nothing to insert.
std::string meta_tags(const std::map<std::string, std::string>& meta) {
    std::string tags;
    for (const auto& [name, content] : meta)
        tags += "<meta name=\"" + html_attribute(name) + "\" content=\"" + html_attribute(content) + "\">";
    return tags;
}

void finish_with(WebKitURISchemeRequest* request, int status, const char* mime, std::string body) {
    // g_bytes_new copies the body, so the stream can still be read after this function has
    // returned and `body` is gone.
    base::GBytesHandle bytes(g_bytes_new(body.data(), body.size()));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), mime);
    // The page needs nothing from elsewhere; a script it did not bring cannot run.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", page_content_policy(kOrigin).c_str());
    // The response takes over the headers here, which is why they have no owning handle and are
    // not released in this function.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void App::Impl::register_scheme(WebKitWebContext* context) {
    // The callback gets a bare `this` and no destroy notifier, so this object has to outlive the
    // requests of the context.
    webkit_web_context_register_uri_scheme(
        context, kScheme, [](WebKitURISchemeRequest* req, gpointer data) { static_cast<App::Impl*>(data)->serve(req); },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

void App::Impl::serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A string_view cannot be made from a null pointer; a null address becomes an empty one and
    // ends in the 404 below.
    std::string_view u(uri ? uri : "");
    // Only the shell's own origin is served; anything else under the scheme is unknown.
    if (u.substr(0, kOrigin.size()) != kOrigin) {
        finish_with(request, 404, "text/plain; charset=utf-8", "not found");
        return;
    }
    // No file comes back for an unknown path, and none for data that fails to decompress; the page
    // gets the same 404 for both.
    auto file = serve_asset(self->ctx_.assets, path ? path : "/");
    if (!file) {
        HV_DEBUG(kTarget, "no page file {}", path ? path : "");
        finish_with(request, 404, "text/plain; charset=utf-8", "not found");
        return;
    }
    // A prefix test, so a type with parameters such as "text/html; charset=utf-8" counts as HTML
    // too.
    if (file->mime.rfind("text/html", 0) == 0) {
        auto tag = meta_tags(self->ctx_.page_meta);
        auto head = file->body.find("<head>");
        // 6 is the length of "<head>", so the tags land right behind it, ahead of the scripts in
        // the head that may read them. In "<html><head><title>" the match is at 6 and the
        // insertion at 12. A page without that exact text is served unchanged.
        if (!tag.empty() && head != std::string::npos) file->body.insert(head + 6, tag);
    }
    // Just the body is moved out; `file` still owns the type string that c_str() points into.
    finish_with(request, 200, file->mime.c_str(), std::move(file->body));
}

}  // namespace host
