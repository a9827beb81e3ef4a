#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zanifa {
class KWinBus;
class KWinFakeInput;
class WaylandConnection;
}  // namespace zanifa

namespace zanifa::testing {

// The headless KWin the test session started (scripts/run-tests.sh), or none.
struct KWinSession {
    std::string waylandDisplay;  // an absolute socket path
    std::string bus;             // its session bus
};
std::optional<KWinSession> kwinSession();

#define REQUIRE_KWIN()                                                                            \
    do {                                                                                          \
        if (!::zanifa::testing::kwinSession())                                                    \
            GTEST_SKIP() << "no test KWin (ZANIFA_TEST_KWIN_WAYLAND_DISPLAY, ZANIFA_TEST_KWIN_DBUS)"; \
    } while (0)

// A program on the test KWin as a native Wayland client, its standard output kept.
class KWinClient {
public:
    explicit KWinClient(const std::vector<std::string>& argv);
    ~KWinClient();
    std::optional<int> wait(std::chrono::milliseconds limit);
    std::string output();
    // Waits until the output holds `text`.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit);
    void kill();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int out_ = -1;
    std::string output_;
    std::optional<int> status_;
};

// This test program's bus connection to the test KWin's session bus.
KWinBus& bus();
// This test program's fake input, standing for the person at the keyboard. KWin grants it to
// the binaries the test session wrote desktop entries for (scripts/run-tests.sh); none when
// refused, `why` then says so.
KWinFakeInput* userKeys(std::string* why = nullptr);
WaylandConnection& connection();
// Types lower-case ASCII letters, digits and spaces.
void typeText(const std::string& text);
// Has KWin activate the window whose resource class is `app` (through a script of the test's
// own); returns once KWin has the script, which it runs a moment later. With `pid`, only a
// window of that process.
bool activate(const std::string& app, int pid = 0);

// How many actions our component has in kglobalaccel; none when it does not answer.
std::optional<size_t> ourActions();

// Another component's active global shortcut on a Qt key code, for as long as this lives.
class OtherShortcut {
public:
    explicit OtherShortcut(int key);
    ~OtherShortcut();
    OtherShortcut(const OtherShortcut&) = delete;
    OtherShortcut& operator=(const OtherShortcut&) = delete;
    // Whether kglobalaccel gave it the key.
    bool held() const { return held_; }

private:
    bool held_ = false;
};

// Values that arrive on another thread, waited for.
template <typename T>
class Inbox {
public:
    void push(T value) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(value));
        changed_.notify_all();
    }
    // Waits until there are more than `count` items; whether there were in time.
    bool waitBeyond(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return items_.size() > count; });
    }
    std::vector<T> items() {
        std::lock_guard lock(mutex_);
        return items_;
    }
    size_t size() {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> items_;
};

}  // namespace zanifa::testing
