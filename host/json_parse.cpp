/*
 * Parses JSON text with simdjson and copies the resulting tree into a Json value, recursing
 * through arrays and objects. Text that simdjson refuses is read a second time by nlohmann, whose
 * verdict is final.
 */
#include "host/json_parse.h"

#include <simdjson.h>

namespace host {

namespace {

Json build(simdjson::dom::element e) {
    switch (e.type()) {
        case simdjson::dom::element_type::ARRAY: {
            simdjson::dom::array a;
            if (e.get_array().get(a) != simdjson::SUCCESS) break;
            Json out = Json::array();
            auto& items = out.get_ref<Json::array_t&>();
            // size() stops counting at 0xFFFFFF, so it serves only as a reservation; push_back
            // still takes in longer arrays.
            items.reserve(a.size());
            for (simdjson::dom::element v : a) items.push_back(build(v));
            return out;
        }
        case simdjson::dom::element_type::OBJECT: {
            simdjson::dom::object o;
            if (e.get_object().get(o) != simdjson::SUCCESS) break;
            Json out = Json::object();
            // A repeated key keeps its last value, as nlohmann's reader does.
            for (simdjson::dom::key_value_pair field : o) out[std::string(field.key)] = build(field.value);
            return out;
        }
        // Whole numbers that fit a signed 64-bit value arrive here, so 5 is stored as signed,
        // where nlohmann's reader would store it as unsigned. Code that reads numbers must accept
        // both forms, as Args::whole does. value_unsafe skips the error check, which type() has
        // already settled.
        case simdjson::dom::element_type::INT64:
            return Json(e.get_int64().value_unsafe());
        case simdjson::dom::element_type::UINT64:
            return Json(e.get_uint64().value_unsafe());
        case simdjson::dom::element_type::DOUBLE:
            return Json(e.get_double().value_unsafe());
        case simdjson::dom::element_type::STRING:
            return Json(std::string(e.get_string().value_unsafe()));
        case simdjson::dom::element_type::BOOL:
            return Json(e.get_bool().value_unsafe());
        case simdjson::dom::element_type::NULL_VALUE:
            break;
    }
    return Json(nullptr);
}

}  // namespace

Json parse_call_json(std::string_view text) {
    // One parser per thread: it keeps its buffers for the next call.
    thread_local simdjson::dom::parser parser;
    // simdjson may read past the end of its input, so the text is copied into a buffer with the
    // spare bytes it needs.
    simdjson::padded_string padded(text);
    simdjson::dom::element root;
    // `root` points into the parser's buffers, which the next parse on this thread overwrites;
    // build() copies everything out before that.
    if (parser.parse(padded).get(root) == simdjson::SUCCESS) return build(root);
    return Json::parse(text, nullptr, false);
}

}  // namespace host
