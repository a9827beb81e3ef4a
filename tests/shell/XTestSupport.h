#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>

namespace zanifa::testing {

// True when the test X display is there (DISPLAY set from ZANIFA_TEST_DISPLAY, QApplication made).
bool haveDisplay();

// Runs `f` on a thread of its own while this (the Qt main) thread keeps serving events, the
// way the engine's queue calls the seams. Fails the test if it takes longer than `limit`.
void offMain(const std::function<void()>& f, std::chrono::seconds limit = std::chrono::seconds(30));

// Serves Qt events on this thread until `done` or `limit` passes; returns `done()`.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs a shell command; its standard output, or none when it failed.
std::optional<std::string> run(const std::string& command);

// The clipboard's contents for one target, read by xclip (another X client).
std::optional<std::string> xclipRead(const std::string& target);

// A background process started with `sh -c`; killed when this goes.
class Child {
public:
    explicit Child(const std::string& command);
    ~Child();
    bool running();
    // Waits for the exit; its status, or none when it did not end in time.
    std::optional<int> wait(std::chrono::milliseconds limit);
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    std::optional<int> status_;
};

}  // namespace zanifa::testing

#define REQUIRE_DISPLAY()                                                      \
    do {                                                                       \
        if (!::zanifa::testing::haveDisplay()) GTEST_SKIP() << "no test display (ZANIFA_TEST_DISPLAY)"; \
    } while (0)

namespace zanifa::testing {

// A real GTK text entry (zenity): Return in it ends the program and prints the entry's text.
class EntryWindow {
public:
    // `options` go to zenity as they are (e.g. "--hide-text").
    explicit EntryWindow(const std::string& title, const std::string& options = "");
    ~EntryWindow();
    // True once the window is mapped and has the focus.
    bool ready() const { return ready_; }
    bool running() { return child_->running(); }
    // Waits for the program to end; what it printed, or none when it did not end in time.
    std::optional<std::string> result(std::chrono::milliseconds limit);

private:
    std::string out_;
    std::unique_ptr<Child> child_;
    bool ready_ = false;
};

}  // namespace zanifa::testing
