#include "host/page_guard.h"

#include <sys/random.h>

#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "base/glib_handles.h"
#include "base/gobject_ptr.h"
#include "host/json.h"

namespace host {

std::string page_content_policy(std::string_view origin) {
    // Svelte writes style attributes, and the build gives one style sheet; a
    // <style> element or a style sheet from elsewhere is not needed.
    return fmt::format(
        "default-src 'none'; script-src {0}; connect-src {0}; style-src-elem {0}; style-src-attr 'unsafe-inline'; "
        "img-src {0}; font-src {0}; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
        origin);
}

std::string page_load_rules(std::string_view origin) {
    std::string own = "^";
    for (char c : origin) {
        // The filter is a small regular expression; the origin's dots are literal.
        if (c == '.' || c == '*' || c == '+' || c == '?' || c == '(' || c == ')' || c == '[' || c == ']' || c == '\\' ||
            c == '|' || c == '{' || c == '}' || c == '^' || c == '$')
            own += '\\';
        own += c;
    }
    own += "/";
    Json rules = Json::array({
        {{"trigger", {{"url-filter", ".*"}}}, {"action", {{"type", "block"}}}},
        {{"trigger", {{"url-filter", own}}}, {"action", {{"type", "ignore-previous-rules"}}}},
    });
    return rules.dump();
}

base::Result<void> install_load_rules(WebKitUserContentManager* content, const std::filesystem::path& store_dir,
                                      std::string_view origin) {
    base::GObjectPtr<WebKitUserContentFilterStore> store(webkit_user_content_filter_store_new(store_dir.c_str()));
    const std::string rules = page_load_rules(origin);
    base::GBytesHandle source(g_bytes_new(rules.data(), rules.size()));
    struct Outcome {
        bool done = false;
        base::Handle<WebKitUserContentFilter, webkit_user_content_filter_unref> filter;
        std::string error;
    } outcome;
    webkit_user_content_filter_store_save(
        store.get(), "holvane-page", source.get(), nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* raw = nullptr;
            out->filter.reset(
                webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &raw));
            base::GErrorHandle err(raw);
            if (err) out->error = err->message;
            out->done = true;
        },
        &outcome);
    while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
    if (!outcome.filter)
        return base::error(fmt::format("cannot compile the page's load rules in {}: {}", store_dir.string(),
                                       outcome.error.empty() ? "no filter" : outcome.error));
    webkit_user_content_manager_add_filter(content, outcome.filter.get());
    return base::success();
}

std::string new_frame_key() {
    std::array<unsigned char, 16> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        // Without randomness there is no key a frame could not guess; the
        // kernel gives it unless something is badly wrong.
        if (n <= 0) std::abort();
        got += static_cast<std::size_t>(n);
    }
    std::string key;
    for (unsigned char b : bytes) key += fmt::format("{:02x}", b);
    return key;
}

std::string top_frame_script(std::string_view handler, std::string_view key) {
    // Everything is taken before any script of the page runs, so the page can
    // neither read the key (the replacement's own text does not hold it) nor
    // wrap what sends it. window.webkit itself cannot be replaced, so the page
    // reaches the bridge through an own property of it that shadows the
    // handlers: a frozen object whose one function holds the real handler.
    return fmt::format(R"js((() => {{
  const webkit = window.webkit;
  const handler = webkit && webkit.messageHandlers && webkit.messageHandlers[{0}];
  if (!handler) return;
  const send = Function.prototype.call.bind(handler.postMessage, handler);
  const key = {1};
  const bridge = Object.freeze({{ postMessage: function postMessage(call) {{ return send({{ key, call }}); }} }});
  Object.defineProperty(webkit, 'messageHandlers', {{ value: Object.freeze({{ [{0}]: bridge }}), enumerable: true }});
  // window.webkit is a wrapper that the engine drops when nothing holds it and
  // makes anew, without the property above; the window holds it from now on.
  Object.defineProperty(window, Symbol('holvane.webkit'), {{ value: webkit }});
}})();)js",
                       Json(std::string(handler)).dump(), Json(std::string(key)).dump());
}

}  // namespace host
