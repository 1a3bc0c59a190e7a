#pragma once
// Reading a call's named arguments, for the program's own commands and every
// plugin alike. The first missing or invalid argument rejects the call with a
// text naming it and the command; an absent argument and a null one are the same.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/invocation.h"
#include "host/json.h"
#include "host/result.h"

namespace host {

class Args {
public:
    explicit Args(const Invocation& inv) : Args(inv.cmd, inv.args) {}
    // The arguments of command `cmd`: "place_window", "plugin:sql|load", ...
    Args(std::string_view cmd, const Json& args) : cmd_(cmd), args_(args) {}

    [[nodiscard]] Result<std::string> text(const char* name) const;
    [[nodiscard]] Result<std::optional<std::string>> optional_text(const char* name) const;
    // A 32-bit signed whole JSON number: 5.0, 10.5 and 3000000000 are invalid.
    [[nodiscard]] Result<int> int32(const char* name) const;
    // Any whole JSON number that fits 64 bits.
    [[nodiscard]] Result<std::int64_t> integer(const char* name) const;
    // A whole JSON number, 0 or more: the ids the shell hands out.
    [[nodiscard]] Result<std::uint64_t> id(const char* name) const;
    [[nodiscard]] Result<double> number(const char* name) const;
    [[nodiscard]] Result<bool> boolean(const char* name) const;
    [[nodiscard]] Result<std::optional<bool>> optional_boolean(const char* name) const;
    [[nodiscard]] Result<Json> object(const char* name) const;
    [[nodiscard]] Result<Json> array(const char* name) const;

    // The value as sent, for arguments a command reads leniently; null when absent.
    [[nodiscard]] const Json* find(const char* name) const;

private:
    // A whole JSON number that T holds; `expected` names T in the refusal.
    template <class T>
    [[nodiscard]] Result<T> whole(const char* name, const char* expected) const;
    [[nodiscard]] Error missing(const char* name) const;
    [[nodiscard]] Error invalid(const char* name, const char* expected, const Json& got) const;

    std::string_view cmd_;
    const Json& args_;
};

}  // namespace host
