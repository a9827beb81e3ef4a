/*
 * Checks two process rules: how often the program may restart itself, and how quickly a
 * termination signal ends it. The restart rule is a table of earlier times, given as
 * comma-separated text, run through one parameterised test. For the signal, the test binary
 * executes itself again as a child whose quit handler sleeps for an hour, waits on a pipe for its
 * "ready" line, then sends SIGTERM and times the exit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <QCoreApplication>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "ProcessLife.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;

struct RestartCase {
    const char* earlier;
    long now;
    bool allowed;
    const char* next;
};

class Restarts : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Restarts, AtMostThreeInAnyMinute) {
    const RestartCase c = GetParam();
    std::string next;
    EXPECT_EQ(ProcessLife::mayRestart(c.earlier, c.now, &next), c.allowed) << c.earlier;
    // A refused row has no meaningful list to store, so its `next` column is not compared.
    if (c.allowed) {
        EXPECT_EQ(next, c.next) << c.earlier;
    }
}

// At 1001 the times 940, 941 and 942 are 61, 60 and 59 seconds old; only 942 survives, so an age
// of exactly 60 no longer counts.
INSTANTIATE_TEST_SUITE_P(
    Table, Restarts,
    ::testing::Values(RestartCase{"", 1000, true, "1000"}, RestartCase{"990", 1000, true, "990,1000"},
                      RestartCase{"980,990", 1000, true, "980,990,1000"}, RestartCase{"970,980,990", 1000, false, ""},
                      // Older than a minute no longer counts.
                      RestartCase{"900,980,990", 1000, true, "980,990,1000"},
                      RestartCase{"940,941,942", 1001, true, "942,1001"},
                      // Garbage and times from the future are ignored, never a crash.
                      RestartCase{"x,,99999999999999999999,-5,995", 1000, true, "995,1000"},
                      RestartCase{"2000,2001,2002", 1000, true, "1000"}));

// The child of the test below (which alone runs it): an event loop whose quit never finishes.
TEST(ProcessLifeChild, DISABLED_QuitThatHangs) {
    // Without this guard, a run that includes disabled tests would block in the event loop below.
    if (!std::getenv("ZANIFA_QUIT_CHILD")) GTEST_SKIP() << "run by QuitEndsWithinASecondEvenWhenItHangs";
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Must come before "ready" is written, since the parent sends SIGTERM as soon as it reads
    // that.
    ProcessLife::handleSignals([] { std::this_thread::sleep_for(1h); });
    (void)!write(STDOUT_FILENO, "ready\n", 6);
    app.exec();
}

TEST(ProcessLife, QuitEndsWithinASecondEvenWhenItHangs) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        setenv("ZANIFA_QUIT_CHILD", "1", 1);
        execl("/proc/self/exe", "app_tests", "--gtest_filter=ProcessLifeChild.DISABLED_QuitThatHangs",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit keeps the forked copy from running on into the
        // parent's tests.
        _exit(127);
    }
    // While the parent holds a write end, read would never report end of file if the child died
    // early.
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; text.find("ready") == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    ASSERT_NE(text.find("ready"), std::string::npos);
    const auto sent = std::chrono::steady_clock::now();
    kill(child, SIGTERM);
    int status = 0;
    bool ended = false;
    // Polls for longer than the one second allowed, so that a hung child is killed and reaped
    // instead of blocking the suite.
    while (std::chrono::steady_clock::now() - sent < 3s) {
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    // Being killed by the signal does not count: the child has to exit by itself.
    EXPECT_TRUE(WIFEXITED(status));
}

}  // namespace
}  // namespace zanifa
