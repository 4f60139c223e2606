// The plain services of console programs: a real sleep, real child processes of which
// only the started ones are ended, and console questions.
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/plain_services.h"
#include "tests/support/temp_dir.h"

namespace nd::platform {
namespace {

TEST(PlainServices, ClockSleeps) {
    SleepingClock clock;
    const long long before = clock.nowMs();
    clock.wait(30);
    EXPECT_GE(clock.nowMs() - before, 30);
    EXPECT_GE(clock.localNow().year, 2024);
}

TEST(PlainServices, StartsArgumentListsAndEndsOnlyItsOwn) {
    testing::TempDir dir("spawn");
    // A sleeper this starter did not start: it must survive endStarted.
    const pid_t stranger = ::fork();
    if (stranger == 0) {
        ::execl("/bin/sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    SpawnProcessStarter processes;
    // Arguments are passed as they are: no shell sees the blanks or the semicolon.
    ASSERT_TRUE(processes.start({"/usr/bin/touch", {"a b; c"}, dir.str(), WindowStyle::Hidden}));
    ASSERT_TRUE(processes.start({"/bin/sleep", {"30"}, {}, WindowStyle::Hidden}));
    EXPECT_FALSE(processes.start({(dir / "missing").string(), {}, {}, WindowStyle::Hidden}));
    for (int i = 0; i < 500 && !dir.exists("a b; c"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(dir.exists("a b; c"));
    // touch ends by itself, sleep runs on.
    for (int i = 0; i < 1000 && processes.running() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(processes.running(), 1);
    EXPECT_EQ(processes.endStarted("touch"), 0);
    EXPECT_EQ(processes.endStarted("sleep"), 1);
    EXPECT_EQ(processes.running(), 0);
    EXPECT_EQ(::waitpid(stranger, nullptr, WNOHANG), 0); // still running
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
}

TEST(PlainServices, ConsoleDialogsAnswerAsConfigured) {
    std::ostringstream out;
    ConsoleDialogs yes(out, true), no(out, false);
    yes.tell("Communication ERROR");
    EXPECT_EQ(yes.ask("Turn RUVARi8 system OFF?", Buttons::YesNo), Answer::Yes);
    EXPECT_EQ(no.ask("Stop movement and cycle?", Buttons::OkCancel), Answer::Cancel);
    EXPECT_EQ(yes.input("Network to connect:", "t", "LabNet"),
              std::optional<std::string>("LabNet"));
    EXPECT_EQ(no.input("Network to connect:", "t", "LabNet"), std::nullopt);
    EXPECT_EQ(out.str().rfind("Communication ERROR\nTurn RUVARi8 system OFF?\n", 0), 0u);
}

} // namespace
} // namespace nd::platform
