#include "host/json_parse.h"

#include <simdjson.h>

#include <fmt/format.h>

#include <string>

#include "host/utf8.h"

namespace host {

struct CallValues::Document {
    simdjson::dom::document doc;
    simdjson::dom::array array;
};

namespace {

Json build(simdjson::dom::element e) {
    switch (e.type()) {
        case simdjson::dom::element_type::ARRAY: {
            simdjson::dom::array a;
            if (e.get_array().get(a) != simdjson::SUCCESS) break;
            Json out = Json::array();
            auto& items = out.get_ref<Json::array_t&>();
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
        case simdjson::dom::element_type::INT64: return Json(e.get_int64().value_unsafe());
        case simdjson::dom::element_type::UINT64: return Json(e.get_uint64().value_unsafe());
        case simdjson::dom::element_type::DOUBLE: return Json(e.get_double().value_unsafe());
        case simdjson::dom::element_type::STRING: return Json(std::string(e.get_string().value_unsafe()));
        case simdjson::dom::element_type::BOOL: return Json(e.get_bool().value_unsafe());
        case simdjson::dom::element_type::NULL_VALUE: break;
    }
    return Json(nullptr);
}

// The value of `root` as build() makes it, except that an array under
// "args"."values" stays in `doc` and is held by `values`. A repeated key keeps
// its last value here too, whichever of the two holds it.
Json build_call(simdjson::dom::element root, const std::shared_ptr<CallValues::Document>& doc, CallValues& values) {
    simdjson::dom::object call;
    if (root.get_object().get(call) != simdjson::SUCCESS) return build(root);
    Json out = Json::object();
    for (simdjson::dom::key_value_pair field : call) {
        simdjson::dom::object args;
        if (field.key != "args" || field.value.get_object().get(args) != simdjson::SUCCESS) {
            if (field.key == "args") values = CallValues();
            out[std::string(field.key)] = build(field.value);
            continue;
        }
        Json built = Json::object();
        CallValues kept;
        for (simdjson::dom::key_value_pair arg : args) {
            simdjson::dom::array list;
            if (arg.key == "values" && arg.value.get_array().get(list) == simdjson::SUCCESS) {
                built.erase("values");
                doc->array = list;
                kept = CallValues(doc);
                continue;
            }
            if (arg.key == "values") kept = CallValues();
            built[std::string(arg.key)] = build(arg.value);
        }
        out["args"] = std::move(built);
        values = kept;
    }
    return out;
}

simdjson::dom::parser& call_parser() {
    // One parser per thread: it keeps its buffers for the next call.
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        // Sets the depth first, which every later growth of the buffers keeps;
        // memory refused now is asked for again by parse(), which says so.
        // Its depth counts the document itself as a level too.
        if (p.allocate(4096, kMaxCallDepth + 1) != simdjson::SUCCESS) {
        }
        return p;
    }();
    return parser;
}

// Reads `text` into a document of its own, which the kept values hold.
simdjson::error_code read_fast(std::string_view text, ParsedCall& out) {
    auto doc = std::make_shared<CallValues::Document>();
    simdjson::dom::element root;
    const simdjson::padded_string padded(text);
    const auto rc = call_parser().parse_into_document(doc->doc, padded).get(root);
    if (rc == simdjson::SUCCESS) out.msg = build_call(root, doc, out.values);
    return rc;
}

int hex4(std::string_view s, std::size_t i) {
    if (i + 4 > s.size()) return -1;
    int v = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
        const char c = s[k];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

bool is_high(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

struct Scan {
    bool too_deep = false;
    bool repaired = false;
};

// One pass over a text that the fast reader refused: how deeply it nests
// (brackets outside strings), and, inside strings, every unpaired surrogate
// rewritten as U+FFFD in place. Both forms of the replacement are as long as
// what they replace: the escape "\ufffd" and the three bytes EF BF BD.
Scan scan_and_repair(std::string& t) {
    Scan out;
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (!in_string) {
            if (c == '"')
                in_string = true;
            else if (c == '[' || c == '{') {
                if (++depth > kMaxCallDepth) {
                    out.too_deep = true;
                    return out;
                }
            } else if (c == ']' || c == '}')
                --depth;
            continue;
        }
        if (c == '"') {
            in_string = false;
        } else if (c == '\\') {
            if (i + 1 < t.size() && t[i + 1] == 'u') {
                const int u = hex4(t, i + 2);
                if (is_high(u) && i + 7 < t.size() && t[i + 6] == '\\' && t[i + 7] == 'u' && is_low(hex4(t, i + 8))) {
                    i += 11;
                    continue;
                }
                if (is_high(u) || is_low(u)) {
                    t.replace(i, 6, "\\ufffd");
                    out.repaired = true;
                }
                if (u >= 0) {
                    i += 5;
                    continue;
                }
            }
            ++i;  // the escaped character
        } else if (c == 0xED && i + 2 < t.size() && (static_cast<unsigned char>(t[i + 1]) & 0xE0) == 0xA0 &&
                   (static_cast<unsigned char>(t[i + 2]) & 0xC0) == 0x80) {
            // A surrogate half written out as UTF-8 (what the engine's lenient
            // conversion makes of an unpaired one): one character, one U+FFFD.
            t.replace(i, 3, "\xEF\xBF\xBD");
            out.repaired = true;
            i += 2;
        }
    }
    return out;
}

Error too_deep() {
    return error(fmt::format("a call may nest arrays and objects at most {} levels deep", kMaxCallDepth));
}

}  // namespace

Result<Json> parse_call_json(std::string_view text) {
    auto call = parse_call(text);
    if (!call) return Error{call.error()};
    ParsedCall parsed = std::move(call).value();
    if (parsed.values.held()) parsed.msg["args"]["values"] = parsed.values.to_json();
    return std::move(parsed.msg);
}

Result<ParsedCall> parse_call(std::string_view text) {
    ParsedCall out;
    const auto fast = read_fast(text, out);
    if (fast == simdjson::SUCCESS) return out;
    if (fast == simdjson::DEPTH_ERROR) return too_deep();
    // Rare: an unpaired surrogate, bytes that are not UTF-8, a number beyond 64
    // bits, or no JSON at all. The slow reader builds any depth, so the depth is
    // checked here first.
    std::string repaired(text);
    const Scan scan = scan_and_repair(repaired);
    if (scan.too_deep) return too_deep();
    if (scan.repaired && read_fast(repaired, out) == simdjson::SUCCESS) return out;
    out.values = CallValues();
    out.msg = Json::parse(repaired, nullptr, false);
    if (out.msg.is_discarded()) {
        // Bytes that are not UTF-8 at all: read as a browser decodes them.
        std::string valid = to_valid_utf8(repaired);
        if (valid != repaired) out.msg = Json::parse(valid, nullptr, false);
    }
    return out;
}

std::size_t CallValues::size() const {
    if (!doc_) return 0;
    // The reader's count stops at 2^24 - 1; past it the values are counted.
    std::size_t n = doc_->array.size();
    if (n < 0xFFFFFF) return n;
    n = 0;
    for ([[maybe_unused]] simdjson::dom::element e : doc_->array) ++n;
    return n;
}

Result<void> CallValues::for_each(const std::function<Result<void>(const CallValue&)>& each) const {
    if (!doc_) return success();
    for (simdjson::dom::element e : doc_->array) {
        CallValue v;
        switch (e.type()) {
            case simdjson::dom::element_type::INT64:
                v.kind = CallValue::Kind::Integer;
                v.integer = e.get_int64().value_unsafe();
                v.type = "number";
                break;
            case simdjson::dom::element_type::UINT64:
                v.kind = CallValue::Kind::UnsignedInteger;
                v.unsigned_integer = e.get_uint64().value_unsafe();
                v.type = "number";
                break;
            case simdjson::dom::element_type::DOUBLE:
                v.kind = CallValue::Kind::Real;
                v.real = e.get_double().value_unsafe();
                v.type = "number";
                break;
            case simdjson::dom::element_type::STRING:
                v.kind = CallValue::Kind::Text;
                v.text = e.get_string().value_unsafe();
                v.type = "string";
                break;
            case simdjson::dom::element_type::BOOL:
                v.kind = CallValue::Kind::Boolean;
                v.boolean = e.get_bool().value_unsafe();
                v.type = "boolean";
                break;
            case simdjson::dom::element_type::NULL_VALUE: break;
            case simdjson::dom::element_type::ARRAY:
                v.kind = CallValue::Kind::Other;
                v.type = "array";
                break;
            case simdjson::dom::element_type::OBJECT:
                v.kind = CallValue::Kind::Other;
                v.type = "object";
                break;
        }
        if (auto r = each(v); !r) return r;
    }
    return success();
}

Json CallValues::to_json() const {
    Json out = Json::array();
    if (!doc_) return out;
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(doc_->array.size());
    for (simdjson::dom::element v : doc_->array) items.push_back(build(v));
    return out;
}

}  // namespace host
