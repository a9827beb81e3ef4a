#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "FocusTracker.h"
#include "XTestSupport.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;

// A socket file nobody listens on: what a bus that died leaves behind.
std::string deadSocket() {
    std::string path = "/tmp/zanifa-dead-bus-" + std::to_string(getpid());
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    close(fd);
    return path;
}

// The tracker starts, answers "nothing" and goes, in a process of its own: libatspi ends the
// whole process when it cannot reach the bus it was pointed at.
void trackerLivesOn() {
    {
        FocusTracker tracker;
        std::promise<bool> told;
        auto observer = std::make_shared<std::function<void(bool)>>([&](bool on) { told.set_value(on); });
        tracker.whenStarted(observer);
        auto started = told.get_future();
        if (started.wait_for(5s) != std::future_status::ready || started.get()) std::exit(4);
        if (tracker.text(0.2) || tracker.caretRect(0.2)) std::exit(3);
    }
    std::exit(0);
}

TEST(FocusTracker, AnAccessibilityBusThatIsGoneIsNoCrash) {
    if (!FocusTracker::available()) GTEST_SKIP() << "built without AT-SPI";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dead = deadSocket();
    for (const std::string& address : {std::string("unix:path=/nonexistent/zanifa/bus"), "unix:path=" + dead}) {
        EXPECT_EXIT(
            {
                setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
                trackerLivesOn();
            },
            ::testing::ExitedWithCode(0), "")
            << address;
    }

    // The same address left on the root window by a bus launcher that has gone.
    if (!testing::haveDisplay()) return;
    const auto before = testing::run("xprop -root -notype AT_SPI_BUS 2>/dev/null");
    ASSERT_TRUE(testing::run("xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS 'unix:path=" + dead + "'"));
    EXPECT_EXIT(
        {
            unsetenv("AT_SPI_BUS_ADDRESS");
            trackerLivesOn();
        },
        ::testing::ExitedWithCode(0), "");
    // Give the display back as it was.
    auto quote = before ? before->find('"') : std::string::npos;
    if (quote != std::string::npos) {
        std::string value = before->substr(quote + 1, before->rfind('"') - quote - 1);
        testing::run("xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS '" + value + "'");
    } else {
        testing::run("xprop -root -remove AT_SPI_BUS");
    }
    unlink(dead.c_str());
}

}  // namespace
}  // namespace zanifa
