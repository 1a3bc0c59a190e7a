// Shell-to-page events: delivered to the listeners the page registered, the
// payload travelling as an argument of the call, never as script text.
#include <memory>

#include "base/glib_handles.h"
#include "host/app_impl.h"
#include "host/log.h"
#include "host/main_thread.h"

namespace host {

using namespace app_detail;

namespace {

// The body of an async function whose parameters event, payload and ids come from the dictionary
// built in deliver. Only ids is parsed here; payload reaches the page's function as JSON text. If
// the page has not installed that function, the event is dropped silently.
constexpr const char* kDeliverEvent =
    "const f = globalThis[Symbol.for('holvane.event')];"
    "if (typeof f === 'function') f(event, payload, JSON.parse(ids));";

}  // namespace

void App::Impl::deliver(const std::string& event, const std::string& payload_json) {
    auto it = listeners.find(event);
    // Without a listener or a view no script call is made. An emptied list counts as none, because
    // remove_listener leaves the event's entry in the map.
    if (it == listeners.end() || it->second.empty() || !view) return;
    // The ids travel as JSON text, so listeners 1 and 4 become "[1,4]".
    std::string ids = Json(it->second).dump();
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "event", "s", event.c_str());
    g_variant_dict_insert(&dict, "payload", "s", payload_json.c_str());
    g_variant_dict_insert(&dict, "ids", "s", ids.c_str());
    GVariant* args = g_variant_dict_end(&dict);
    // The event's name rides along to the answer, which only logs a failure.
    auto name = std::make_unique<std::string>(event);
    webkit_web_view_call_async_javascript_function(
        view, kDeliverEvent, -1, args, nullptr, nullptr, nullptr,
        [](GObject* obj, GAsyncResult* res, gpointer data) {
            // Takes back the string released to the call, so it is freed whether or not delivery
            // succeeded.
            std::unique_ptr<std::string> event_name(static_cast<std::string*>(data));
            GError* raw = nullptr;
            GObjectPtr<JSCValue> value(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(obj), res, &raw));
            base::GErrorHandle err(raw);
            if (err) HV_WARN(kTarget, "event {} not delivered: {}", *event_name, err->message);
        },
        name.release());
}

void App::emit(const std::string& event, const Json& payload) {
    // Serialising first means a queued delivery does not depend on the caller's payload. The
    // replace handler substitutes invalid UTF-8, where the default would throw.
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    // On the main thread delivery starts at once, so such an event can overtake one queued earlier
    // from another thread.
    if (on_main_thread()) {
        impl_->deliver(event, text);
        return;
    }
    // The strings are captured by copy but the App by pointer, so it must outlive the queued task.
    run_on_main([this, event, text] { impl_->deliver(event, text); });
}

int App::add_listener(const std::string& event) {
    // One counter serves all events, so an id is not repeated under another event name.
    int id = impl_->next_listener++;
    impl_->listeners[event].push_back(id);
    return id;
}

void App::remove_listener(const std::string& event, int id) {
    auto it = impl_->listeners.find(event);
    if (it == impl_->listeners.end()) return;
    // An id that is not in the list is ignored, so removing a listener twice does no harm.
    std::erase(it->second, id);
}

}  // namespace host
