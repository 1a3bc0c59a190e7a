// The real program's tray: started without a tray on the bus it still runs
// and says why; a tray that starts later gets the icon, whose "Выход" ends
// the program with status 0; without a reachable bus the program runs on.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "tests/x11/desktop_fixture.h"
#include "tests/x11/session_bus_fixture.h"

using namespace desktop_test;
using namespace session_bus_test;

namespace {

std::filesystem::path program_path() {
    // The tests live in <build>/tests, the program in <build>.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "holvane";
}

// The program in a child process of its own, with private folders and its
// standard output collected.
class Program {
public:
    explicit Program(const std::string& name, std::vector<std::pair<std::string, std::string>> env = {}) {
        root_ = std::filesystem::temp_directory_path() / ("hv-" + name + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
        for (const char* d : {"config", "data", "run"}) std::filesystem::create_directories(root_ / d);
        std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        const std::string exe = program_path().string();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
            setenv("NO_AT_BRIDGE", "1", 1);
            for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
        std::filesystem::remove_all(root_);
    }

    bool started() const { return pid_ > 0; }
    const std::string& output() {
        read_more();
        return output_;
    }

    bool wait_for(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return pump_until([&] { return output().find(text) != std::string::npos; }, limit);
    }

    // The exit status, or none when it has not ended within the limit.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        std::optional<int> code;
        pump_until(
            [&] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
                pid_ = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit);
        read_more();
        return code;
    }

private:
    void read_more() {
        char buf[4096];
        ssize_t n;
        while (fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<std::size_t>(n));
    }

    std::filesystem::path root_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
};

class TrayProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(start_toolkit()) << "no X server: set DISPLAY";
        ASSERT_TRUE(std::filesystem::exists(program_path())) << "build the program first: " << program_path();
    }
};

TEST_F(TrayProgram, QuitFromTheMenuOfALaterTrayEndsWithStatus0) {
    Program program("tray-quit");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for("[tray] icon created")) << program.output();
    EXPECT_NE(program.output().find(
                  "[WARN] [tray] no status-notifier host on the session bus yet, the icon shows when one starts"),
              std::string::npos)
        << program.output();

    Watcher watcher;
    ASSERT_TRUE(pump_until([&] { return !watcher.items.empty(); }, std::chrono::seconds(10))) << program.output();
    const auto item = watcher.items.back();
    GVariant* menu_prop = item_property(item, "Menu");
    ASSERT_NE(menu_prop, nullptr);
    const std::string menu_path = g_variant_get_string(menu_prop, nullptr);
    g_variant_unref(menu_prop);
    auto entries = menu_layout(item.bus_name, menu_path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "Показать панель");
    EXPECT_EQ(entries[1].label, "Выход");

    click(item.bus_name, menu_path, entries[0].id);
    ASSERT_TRUE(program.wait_for("[INFO] [tray] show panel clicked")) << program.output();

    click(item.bus_name, menu_path, entries[1].id);
    EXPECT_EQ(program.wait_exit(std::chrono::seconds(15)), std::optional<int>(0)) << program.output();
    EXPECT_NE(program.output().find("[INFO] [tray] quit clicked, exiting"), std::string::npos) << program.output();
}

TEST_F(TrayProgram, WithoutAReachableBusTheProgramRunsOn) {
    Program program("tray-nobus", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/holvane-test-bus"}});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for("[tray] cannot create the tray icon: cannot connect to the session bus: "))
        << program.output();
    // The set-up step goes on to the cursor watcher's line.
    EXPECT_TRUE(program.wait_for("[cursor] watcher off: no cursor-watch.flag next to the exe")) << program.output();
    EXPECT_EQ(program.output().find("[tray] icon created"), std::string::npos);
    EXPECT_EQ(program.wait_exit(std::chrono::milliseconds(500)), std::nullopt) << "still running";
}

}  // namespace
