// The program's own commands take their arguments by name; the first missing or
// invalid one rejects the call with a text naming it and the command.
#include <gtest/gtest.h>

#include "src/command_args.h"

using hol_vane_lib::command_args::int_arg;
using hol_vane_lib::command_args::optional_bool_arg;
using hol_vane_lib::command_args::text_arg;

namespace {

// Checks how int_arg, text_arg and optional_bool_arg read one named argument from an invocation.
// Each test builds a host::Invocation from a command name and a JSON text, asks for an argument
// and inspects the result, which holds either a value or an error text. No command is run; the
// name is there because the integer errors must quote it.
host::Invocation call(const char* cmd, const char* args_json) {
    host::Invocation inv;
    inv.cmd = cmd;
    inv.args = host::Json::parse(args_json);
    return inv;
}

// `value` is compared only when `ok` is true, so the refused rows carry 0 as filler.
struct IntCase {
    const char* args;
    bool ok;
    int value;
};

// Both limits are tried from each side: 2147483647 passes, 2147483648 fails. 5.0 is refused
// although its value is whole, because it is written with a fraction.
TEST(CommandArgs, IntegersAreWhole32BitNumbersOnly) {
    const IntCase cases[] = {
        {R"({"x": 0})", true, 0},
        {R"({"x": -1920})", true, -1920},
        {R"({"x": 2147483647})", true, 2147483647},
        {R"({"x": -2147483648})", true, -2147483648},
        {R"({"x": 2147483648})", false, 0},
        {R"({"x": 3000000000})", false, 0},
        {R"({"x": -2147483649})", false, 0},
        {R"({"x": 10.5})", false, 0},
        {R"({"x": 5.0})", false, 0},
        {R"({"x": "5"})", false, 0},
        {R"({"x": true})", false, 0},
        {R"({"x": null})", false, 0},
        {R"({})", false, 0},
    };
    for (const auto& c : cases) {
        auto inv = call("place_window", c.args);
        auto r = int_arg(inv, "x");
        EXPECT_EQ(r.ok(), c.ok) << c.args;
        if (r.ok()) {
            EXPECT_EQ(r.value(), c.value) << c.args;
        } else {
            EXPECT_NE(r.error().find("`x`"), std::string::npos) << r.error();
            EXPECT_NE(r.error().find("place_window"), std::string::npos) << r.error();
        }
    }
}

TEST(CommandArgs, MissingAndWrongTypeAreToldApart) {
    auto missing = int_arg(call("place_window", R"({"y": 1})"), "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("missing"), std::string::npos) << missing.error();
    // A wrong value must be quoted in the error, which sets it apart from an absent one.
    auto wrong = int_arg(call("place_window", R"({"x": 10.5})"), "x");
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error().find("10.5"), std::string::npos) << wrong.error();
}

TEST(CommandArgs, TextsAndTheOptionalQuietFlag) {
    // An empty text counts as given.
    EXPECT_EQ(text_arg(call("set_trigger_keys", R"({"depart": ""})"), "depart").value(), "");
    EXPECT_FALSE(text_arg(call("set_trigger_keys", R"({})"), "depart").ok());
    EXPECT_FALSE(text_arg(call("set_trigger_keys", R"({"depart": 5})"), "depart").ok());

    // The call succeeds with an empty optional, for an absent key and for null alike.
    EXPECT_FALSE(optional_bool_arg(call("remember_foreground", R"({})"), "quiet").value().has_value());
    EXPECT_FALSE(optional_bool_arg(call("remember_foreground", R"({"quiet": null})"), "quiet").value().has_value());
    EXPECT_EQ(optional_bool_arg(call("remember_foreground", R"({"quiet": true})"), "quiet").value(), true);
    // Nothing is converted to a bool, neither a text nor the number 1.
    EXPECT_FALSE(optional_bool_arg(call("remember_foreground", R"({"quiet": "yes"})"), "quiet").ok());
    EXPECT_FALSE(optional_bool_arg(call("remember_foreground", R"({"quiet": 1})"), "quiet").ok());
}

}  // namespace
