/*
 * Fetches one named argument of a plugin call, checks its JSON type, and answers either a copy of
 * the value or an error text for the page.
 */
#include <fmt/format.h>

#include "host/plugins/core.h"

namespace host::plugins {

namespace {
const char* type_word(Json::value_t t) {
    switch (t) {
        case Json::value_t::string: return "a string";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "a number";
        case Json::value_t::object: return "an object";
        case Json::value_t::array: return "an array";
        default: return "a value";
    }
}
}  // namespace

Result<Json> arg(const Invocation& inv, const char* name, Json::value_t type) {
    // The test for the key must come first, since operator[] on a const object may not be used
    // with an absent key.
    if (!inv.args.is_object() || !inv.args.contains(name) || inv.args[name].is_null())
        return error(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", name,
                                 inv.cmd, inv.cmd, name));
    const Json& v = inv.args[name];
    bool ok = type == Json::value_t::number_float ? v.is_number() : v.type() == type;
    // An exact match would split whole numbers by sign, as a parsed 3 is number_unsigned and -3 is
    // number_integer.
    if (type == Json::value_t::number_integer) ok = v.is_number_integer();
    if (!ok)
        return error(fmt::format("invalid args `{}` for command `{}`: expected {}", name, inv.cmd, type_word(type)));
    return v;
}

}  // namespace host::plugins
