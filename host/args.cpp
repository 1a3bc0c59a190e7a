#include "host/args.h"

#include <limits>

#include <fmt/format.h>

#include "host/utf8.h"

namespace host {

namespace {

// A refusal names the value it got; a huge one is cut so the text stays a line.
std::string echo(const Json& v) { return echoed(v.dump(-1, ' ', false, Json::error_handler_t::replace)); }

}  // namespace

const Json* Args::find(const char* name) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(name);
    return it == args_.end() || it->is_null() ? nullptr : &*it;
}

Error Args::missing(const char* name) const {
    return error(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", name, cmd_,
                             cmd_, name));
}

Error Args::invalid(const char* name, const char* expected, const Json& got) const {
    return error(
        fmt::format("invalid args `{}` for command `{}`: invalid type: expected {}, got {}", name, cmd_, expected,
                    echo(got)));
}

Result<std::string> Args::text(const char* name) const {
    const Json* v = find(name);
    if (!v) return missing(name);
    if (!v->is_string()) return invalid(name, "a string", *v);
    return v->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_text(const char* name) const {
    if (!find(name)) return std::optional<std::string>{};
    auto v = text(name);
    if (!v) return Error{v.error()};
    return std::optional<std::string>{std::move(v).value()};
}

Result<std::int64_t> Args::integer(const char* name) const {
    const Json* v = find(name);
    if (!v) return missing(name);
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    } else if (v->is_number_integer()) {
        return v->get<std::int64_t>();
    }
    return invalid(name, "i64", *v);
}

Result<int> Args::int32(const char* name) const {
    const Json* v = find(name);
    if (!v) return missing(name);
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return static_cast<int>(u);
    } else if (v->is_number_integer()) {
        auto i = v->get<std::int64_t>();
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max()) return static_cast<int>(i);
    }
    return invalid(name, "i32", *v);
}

Result<std::uint64_t> Args::id(const char* name) const {
    const Json* v = find(name);
    if (!v) return missing(name);
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return invalid(name, "u64", *v);
}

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
