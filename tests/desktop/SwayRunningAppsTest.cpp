// The list of running applications against the headless sway of the test session, with GTK and
// Qt windows of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "DesktopEntries.h"
#include "SwayRunningApps.h"
#include "SwayTestSupport.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;
using testing::WaylandClient;

// Waits for the list to satisfy `wanted`, woken by its observer; false after `limit`.
class ListWatch {
public:
    explicit ListWatch(RunningApps& apps) : apps_(apps) {
        id_ = apps_.addObserver([this] {
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        });
    }
    ~ListWatch() { apps_.removeObserver(id_); }

    template <class F>
    bool until(F wanted, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return wanted(apps_.runningApps()); });
    }

private:
    RunningApps& apps_;
    int id_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
};

size_t count(const std::vector<std::string>& apps, const std::string& id) {
    return static_cast<size_t>(std::count(apps.begin(), apps.end(), id));
}

std::string joined(const std::vector<std::string>& apps) {
    std::string out;
    for (const std::string& a : apps) out += a + " ";
    return out;
}

// A window's app id names its desktop entry as the focus does; each app is listed once however
// many windows it has, and goes when its last window closes.
TEST(SwayRunningApps, FollowsWindowsOpeningAndClosing) {
    REQUIRE_SWAY();
    const std::filesystem::path dir = ::testing::TempDir() + "zanifa-sway-apps-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "org.example.Listed.desktop")
        << "[Desktop Entry]\nType=Application\nName=Listed\nExec=listed\nStartupWMClass=zanifa.test.Listed\n";
    auto apps = SwayRunningApps::start(testing::swaySession()->swaySocket,
                                       std::make_shared<DesktopEntries>(std::vector<std::string>{dir.string()}));
    ASSERT_TRUE(apps);
    ListWatch watch(*apps);
    EXPECT_EQ(count(apps->runningApps(), "org.example.Listed"), 0u);

    auto window = [](std::vector<std::string> argv) { return std::make_unique<WaylandClient>(std::move(argv)); };
    const std::vector<std::string> listed = {ZANIFA_QT_ENTRY, "--app-id", "zanifa.test.Listed"};
    const std::vector<std::string> zenity = {"zenity", "--entry", "--title", "zanifa-listed"};
    auto first = window(listed), second = window(listed), gtk = window(zenity);
    ASSERT_TRUE(watch.until([](const auto& list) { return count(list, "org.example.Listed") && count(list, "zenity"); }))
        << joined(apps->runningApps());
    EXPECT_EQ(count(apps->runningApps(), "org.example.Listed"), 1u) << joined(apps->runningApps());

    gtk.reset();
    EXPECT_TRUE(watch.until([](const auto& list) { return !count(list, "zenity"); })) << joined(apps->runningApps());
    first.reset();
    // Once a window opened later is listed, the close before it has been taken in too.
    gtk = window(zenity);
    ASSERT_TRUE(watch.until([](const auto& list) { return count(list, "zenity") > 0; })) << joined(apps->runningApps());
    EXPECT_EQ(count(apps->runningApps(), "org.example.Listed"), 1u) << "its other window keeps the app listed";
    second.reset();
    EXPECT_TRUE(watch.until([](const auto& list) { return !count(list, "org.example.Listed"); }))
        << joined(apps->runningApps());

    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zanifa
