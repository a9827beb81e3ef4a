/*
 * Holds the entry point of the X tests and the helpers they share: waiting, shell commands, child
 * processes and a zenity entry window. main decides once whether there is a test display and, if
 * so, creates the QApplication before any test runs; haveDisplay reports that decision.
 * Child::wait, EntryWindow::result and offMain all wait through spinUntil, so Qt events go on
 * being served meanwhile, while run blocks until its command ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include "XTestSupport.h"

namespace zanifa::testing {
namespace {

// Written once by main before the tests start, and false when ZANIFA_TEST_DISPLAY is unset or
// empty.
bool displayReady = false;

}  // namespace

bool haveDisplay() { return displayReady; }

// The condition is tested before the deadline, so even a limit of zero tests it once.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void offMain(const std::function<void()>& f, std::chrono::seconds limit) {
    std::atomic<bool> finished{false};
    std::thread t([&] {
        f();
        finished = true;
    });
    bool ok = spinUntil([&] { return finished.load(); }, limit);
    if (!ok) {
        ADD_FAILURE() << "the call did not return in time";
        // The thread uses this frame's variables by reference, so returning early is not possible.
        // Serving events further lets a call that depends on this thread still finish before the
        // join.
        spinUntil([&] { return finished.load(); }, std::chrono::hours(1));
    }
    t.join();
}

std::optional<std::string> run(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    // A non-zero exit discards the output already read. For a pipeline the shell reports the
    // status of the last command.
    int status = pclose(p);
    if (status != 0) return std::nullopt;
    return out;
}

std::optional<std::string> xclipRead(const std::string& target) {
    // The reading happens while another thread may be serving our own selection.
    return run("timeout 10 xclip -selection clipboard -o -t '" + target + "' 2>/dev/null");
}

Child::Child(const std::string& command) {
    pid_ = fork();
    if (pid_ == 0) {
        // A process group of its own lets the destructor's kill(-pid_) reach the shell and the
        // programs it started.
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

Child::~Child() {
    // A stored status means the process was already reaped and its pid may belong to another one,
    // so nothing is signalled.
    if (pid_ > 0 && !status_) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Child::running() {
    if (status_) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        // An end by signal has no exit code and is recorded as 128.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
        return false;
    }
    return true;
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    spinUntil([&] { return !running(); }, limit);
    return status_;
}

EntryWindow::EntryWindow(const std::string& title, const std::string& options) {
    out_ = "/tmp/zanifa-entry-" + std::to_string(getpid()) + "-" + title;
    std::remove(out_.c_str());
    child_ = std::make_unique<Child>("exec zenity --entry --title='" + title + "' --text=Message " + options + " >'" + out_ +
                                     "' 2>/dev/null");
    auto id = run("timeout 10 xdotool search --sync --name '^" + title + "$' | head -n1");
    // The pipeline's status is that of head, so a search that timed out shows as empty output;
    // ready_ then stays false.
    if (!id || id->empty()) return;
    std::string wid = id->substr(0, id->find('\n'));
    // The window manager now and then lets a request to activate a new window go unanswered
    // (right after another window went away): ask again.
    for (int i = 0; i < 3 && !ready_; ++i)
        ready_ = run("timeout 3 xdotool windowactivate --sync " + wid + " >/dev/null 2>&1").has_value();
    // GTK needs a moment after mapping before its entry takes keys.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

EntryWindow::~EntryWindow() {
    // The program is stopped first, so it no longer writes to the file being removed.
    child_.reset();
    std::remove(out_.c_str());
}

std::optional<std::string> EntryWindow::result(std::chrono::milliseconds limit) {
    // Whether the program ended is what counts here; its exit status is ignored.
    if (!child_->wait(limit)) return std::nullopt;
    std::ifstream in(out_);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

}  // namespace zanifa::testing

int main(int argc, char** argv) {
    const char* display = std::getenv("ZANIFA_TEST_DISPLAY");
    // Has to precede the QApplication, which connects to the display named in the environment.
    if (display && *display) setenv("DISPLAY", display, 1);
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> app;
    if (display && *display) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        app = std::make_unique<QApplication>(argc, argv);
        zanifa::testing::displayReady = true;
    } else {
        // Keeps the programs started by tests off the desktop from which the run was launched.
        unsetenv("DISPLAY");
    }
    return RUN_ALL_TESTS();
}
