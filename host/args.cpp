#include "host/args.h"

#include <utility>

#include <fmt/format.h>

#include "host/utf8.h"

namespace host {

namespace {

// Writes `v` as JSON text until `out` holds more than `budget` bytes, and
// says whether it stopped short. Each level writes at least one byte, so the
// walk never goes deeper than the budget, however deep the value.
bool write_bounded(const Json& v, std::string& out, std::size_t budget) {
    if (out.size() > budget) return false;
    switch (v.type()) {
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& item : v) {
                if (!first) out += ',';
                first = false;
                if (!write_bounded(item, out, budget)) return false;
            }
            out += ']';
            return true;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : v.items()) {
                if (!first) out += ',';
                first = false;
                if (!write_bounded(Json(key), out, budget)) return false;
                out += ':';
                if (!write_bounded(item, out, budget)) return false;
            }
            out += '}';
            return true;
        }
        case Json::value_t::string: {
            // Only as much of a long text as the budget can still take.
            const auto& s = v.get_ref<const std::string&>();
            const std::size_t room = budget + 1 - out.size();
            const bool whole = s.size() <= room;
            std::string text = Json(whole ? s : s.substr(0, room)).dump(-1, ' ', false, Json::error_handler_t::replace);
            if (!whole) text.pop_back();  // the closing quote of a text that goes on
            out += text;
            return whole;
        }
        default: out += v.dump(); return true;
    }
}

// A refusal names the value it got; a huge one is cut so the text stays a
// line, and only the part quoted is ever written out.
std::string echo(const Json& v) {
    std::string out;
    const bool whole = write_bounded(v, out, kEchoedBytes);
    if (whole && out.size() <= kEchoedBytes) return out;
    std::size_t cut = kEchoedBytes;
    // Back off to the start of the character the limit falls in.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    if (v.is_string()) return fmt::format("{}\xE2\x80\xA6 ({} bytes)", out, v.get_ref<const std::string&>().size());
    if (v.is_structured()) return fmt::format("{}\xE2\x80\xA6 ({} items)", out, v.size());
    return out + "\xE2\x80\xA6";
}

}  // namespace

// Arguments that are not a JSON object count as having no keys, so a required read then reports a
// missing key. The pointer leads into the caller's JSON and is valid only as long as that value is
// alive and unchanged.
const Json* Args::find(const char* name) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(name);
    return it == args_.end() || it->is_null() ? nullptr : &*it;
}

Error Args::missing(const char* name) const {
    return error(
        fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", name, cmd_, cmd_, name));
}

Error Args::invalid(const char* name, const char* expected, const Json& got) const {
    return error(fmt::format("invalid args `{}` for command `{}`: invalid type: expected {}, got {}", name, cmd_,
                             expected, echo(got)));
}

Result<std::string> Args::text(const char* name) const {
    const Json* v = find(name);
    if (!v) return missing(name);
    if (!v->is_string()) return invalid(name, "a string", *v);
    return v->get<std::string>();
}

// Absent and null succeed with an empty optional; a value of the wrong type is still an error, not
// treated as absent.
Result<std::optional<std::string>> Args::optional_text(const char* name) const {
    if (!find(name)) return std::optional<std::string>{};
    auto v = text(name);
    if (!v) return Error{v.error()};
    return std::optional<std::string>{std::move(v).value()};
}

// Range is checked by value before the cast, since a cast alone would silently wrap. For int,
// 3000000000 is stored unsigned, fails in_range and falls through to the refusal; -1 read as an id
// does the same on the signed path. 5.0 is stored as a floating-point number, matches neither
// branch and is refused too.
template <class T>
Result<T> Args::whole(const char* name, const char* expected) const {
    const Json* v = find(name);
    if (!v) return missing(name);
    // A whole number is held as unsigned or as signed, depending on how it was made.
    if (v->is_number_unsigned()) {
        if (auto u = v->get<std::uint64_t>(); std::in_range<T>(u)) return static_cast<T>(u);
    } else if (v->is_number_integer()) {
        if (auto i = v->get<std::int64_t>(); std::in_range<T>(i)) return static_cast<T>(i);
    }
    return invalid(name, expected, *v);
}

Result<std::int64_t> Args::integer(const char* name) const { return whole<std::int64_t>(name, "i64"); }

Result<int> Args::int32(const char* name) const { return whole<int>(name, "i32"); }

Result<std::uint64_t> Args::id(const char* name) const { return whole<std::uint64_t>(name, "u64"); }

// Whole numbers are accepted as well and converted, so beyond 2^53 the double may be a rounded
// value.
Result<double> Args::number(const char* name) const {
    const Json* v = find(name);
    if (!v) return missing(name);
    if (!v->is_number()) return invalid(name, "a number", *v);
    return v->get<double>();
}

Result<bool> Args::boolean(const char* name) const {
    const Json* v = find(name);
    if (!v) return missing(name);
    if (!v->is_boolean()) return invalid(name, "a boolean", *v);
    return v->get<bool>();
}

Result<std::optional<bool>> Args::optional_boolean(const char* name) const {
    if (!find(name)) return std::optional<bool>{};
    auto v = boolean(name);
    if (!v) return Error{v.error()};
    return std::optional<bool>{v.value()};
}

// Returns a copy, so unlike the pointer from find() the result does not depend on the call's JSON.
Result<Json> Args::object(const char* name) const {
    const Json* v = find(name);
    if (!v) return missing(name);
    if (!v->is_object()) return invalid(name, "an object", *v);
    return *v;
}

Result<Json> Args::array(const char* name) const {
    const Json* v = find(name);
    if (!v) return missing(name);
    if (!v->is_array()) return invalid(name, "an array", *v);
    return *v;
}

}  // namespace host
