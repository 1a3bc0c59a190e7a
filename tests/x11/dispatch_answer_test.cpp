// A page call through the shell's dispatcher always gets an answer: a command
// body that returns without answering, one that throws, and a task that throws
// each answer the call with an error instead of leaving the page waiting.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "host/app.h"
#include "host/tasks.h"
#include "tests/x11/desktop_fixture.h"

namespace {

class Dispatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(desktop_test::start_toolkit()) << "no X server: set DISPLAY";
        host::AppBuilder builder;
        host::Plugin probe;
        probe.name = "probe";
        probe.commands["silent"] = [](host::App&, host::Invocation&) {};
        probe.commands["task_throws"] = [](host::App&, host::Invocation& inv) {
            host::tasks().spawn(inv.reply, [] { throw std::runtime_error("copy failed: disk full"); });
        };
        builder.plugin(std::move(probe));
        builder.invoke_handler([](host::App&, host::Invocation& inv) {
            if (inv.cmd == "returns_early") return true;  // handled, never answered
            if (inv.cmd == "throws") throw std::runtime_error("body broke");
            return false;
        });
        host::AppContext ctx;
        host::WindowConfig window;
        window.visible = false;
        ctx.windows.push_back(window);
        for (const char* key : {"plugin:probe|silent", "plugin:probe|task_throws"}) {
            host::Grant grant;
            grant.windows = {"main"};
            ctx.access.commands[key] = {grant};
        }
        auto built = builder.build(std::move(ctx));
        ASSERT_TRUE(built.ok()) << built.error();
        app_ = std::move(built).value().release();
    }

    // Dispatches a call as the bridge would and runs the main loop until it is answered.
    static std::optional<base::Result<host::Json>> call(const char* cmd) {
        auto answer = std::make_shared<std::optional<base::Result<host::Json>>>();
        host::Invocation inv;
        inv.cmd = cmd;
        inv.reply = host::Reply([answer](base::Result<host::Json> r) { *answer = std::move(r); });
        app_->dispatch(std::move(inv));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!answer->has_value() && std::chrono::steady_clock::now() < end) gtk_main_iteration_do(FALSE);
        return *answer;
    }

    static host::App* app_;  // lives as long as the process, like the program's
};

host::App* Dispatch::app_ = nullptr;

TEST_F(Dispatch, EveryCallIsAnsweredEvenWhenItsBodyOrItsTaskFails) {
    struct Case {
        const char* cmd;
        const char* error;
    };
    const Case cases[] = {
        {"returns_early", "the call ended without an answer"},
        {"plugin:probe|silent", "the call ended without an answer"},
        {"throws", "command throws failed: body broke"},
        {"plugin:probe|task_throws", "copy failed: disk full"},
        {"no_such_command", "command no_such_command not found"},
    };
    for (const auto& c : cases) {
        auto answer = call(c.cmd);
        ASSERT_TRUE(answer.has_value()) << c.cmd << ": no answer";
        ASSERT_FALSE(answer->ok()) << c.cmd;
        EXPECT_EQ(answer->error(), c.error) << c.cmd;
    }
}

}  // namespace
