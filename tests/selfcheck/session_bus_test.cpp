// The private session bus the tests run programs on ends with them: the bus, the services it
// started and whatever was left running, so no process outlives the test holding its output
// open or running as the user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/CommandOutput.h"
#include "support/PrivateDesktop.h"
#include "support/TestFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string sessionBus() {
    return m2::test::testHelper("session_bus").string();
}

// Each row: a command run on the bus. Its output is read to the end, which comes only once
// nothing holds the pipe any more; the bus it names then answers no more.
TEST(SessionBus, EndsTheBusAndEverythingLeftRunningWithTheCommand) {
    const struct {
        const char* name;
        const char* script;
        int status;
    } cases[] = {
        {"a command that ends", "echo \"$DBUS_SESSION_BUS_ADDRESS\"", 0},
        {"a daemon left holding the output",
         "echo \"$DBUS_SESSION_BUS_ADDRESS\"; (sleep 30 &) ; exit 3", 3},
        // Started by the bus on a call to its name (it never takes the name, as a service
        // that hangs would not); waited for until it runs.
        {"a service the bus started",
         "echo \"$DBUS_SESSION_BUS_ADDRESS\"; "
         "dbus-send --session --dest=org.example.M2Hold /org/example/M2Hold "
         "org.example.M2Hold.Ping; "
         "for i in $(seq 100); do pgrep -u \"$(id -u)\" -f 'sleep 29.5' >/dev/null && exit 0; "
         "sleep 0.1; done; exit 9",
         0},
    };
    const m2::test::TempDir data;
    std::filesystem::create_directories(data / "dbus-1/services");
    m2::test::writeFile(data / "dbus-1/services/org.example.M2Hold.service",
                        "[D-BUS Service]\nName=org.example.M2Hold\nExec=/usr/bin/sleep 29.5\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        int status = -1;
        const std::string said = m2test::programOutput(
            {"/usr/bin/timeout", "60", sessionBus(), "--", "/bin/sh", "-c", c.script},
            {"PATH=/usr/bin:/bin", "XDG_DATA_HOME=" + data.path().string()}, "/", &status);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << "something held the output";
        EXPECT_EQ(status, c.status) << said;
        const std::string address = said.substr(0, said.find('\n'));
        ASSERT_FALSE(address.empty()) << said;
        int asked = -1;
        (void)m2test::programOutput(
            {"/usr/bin/dbus-send", "--bus=" + address, "--dest=org.freedesktop.DBus",
             "--print-reply", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"},
            {"PATH=/usr/bin:/bin"}, "/", &asked);
        EXPECT_NE(asked, 0) << "the bus at " << address << " still answers";
    }
    int found = -1;
    (void)m2test::programOutput(
        {"/usr/bin/pgrep", "-u", std::to_string(getuid()), "-f", "sleep 29.5"},
        {"PATH=/usr/bin:/bin"}, "/", &found);
    EXPECT_NE(found, 0) << "the service the bus started outlived it";
}

TEST(SessionBus, AProgramThatCannotStartIsTold) {
    int status = -1;
    (void)m2test::programOutput({sessionBus(), "--", "/nonexistent/program"},
                                {"PATH=/usr/bin:/bin"}, "/", &status);
    EXPECT_EQ(status, 125);
}

}  // namespace
