/*
 * Connects the tests to the sway session named by two environment variables: it starts client
 * programs there, types on virtual keyboards and builds clipboard samples to compare. The
 * accessors dereference swaySession(), so a test must pass REQUIRE_SWAY before using them. Each
 * connection, keyboard and command socket is made at its first use and kept in a file-level slot
 * until exit, and a failure to make it aborts the program. Typed text goes out on the user's
 * keyboard and ends in settle().
 */
#include "SwayTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include "DataControlClipboard.h"
#include "SwayIpc.h"
#include "VirtualKeyboard.h"
#include "WaylandConnection.h"

namespace zanifa::testing {

std::optional<SwaySession> swaySession() {
    const char* wayland = std::getenv("ZANIFA_TEST_WAYLAND_DISPLAY");
    const char* sway = std::getenv("ZANIFA_TEST_SWAYSOCK");
    if (!wayland || !*wayland || !sway || !*sway) return std::nullopt;
    return SwaySession{wayland, sway};
}

WaylandClient::WaylandClient(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    SwaySession session = *swaySession();
    pid_ = fork();
    if (pid_ == 0) {
        // The copy on descriptor 1 does not carry the pipe's close-on-exec flag, so standard
        // output survives the exec while the raw pipe ends close.
        dup2(fds[1], 1);
        setenv("WAYLAND_DISPLAY", session.waylandDisplay.c_str(), 1);
        setenv("GDK_BACKEND", "wayland", 1);
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        unsetenv("DISPLAY");
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached when the exec fails: _exit skips the exit handlers copied from the test program,
        // and wait() then reports 127.
        _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
}

WaylandClient::~WaylandClient() {
    // A collected status means the pid is reaped and may belong to another process by now, so it
    // is no longer signalled.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
}

std::optional<int> WaylandClient::wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // A death by signal is told as shells do: SIGKILL, number 9, gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

std::string WaylandClient::output() {
    char buffer[4096];
    pollfd p = {out_, POLLIN, 0};
    // Takes what is in the pipe without waiting. At end of file poll still reports the descriptor,
    // and the read of 0 bytes ends the loop.
    while (poll(&p, 1, 0) == 1) {
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) break;
        output_.append(buffer, n);
    }
    return output_;
}

std::vector<EntryClient> entryClients() {
    return {
        {"Gtk", {"zenity", "--entry", "--title", "zanifa-entry"}, "zenity"},
        {"Qt", {ZANIFA_QT_ENTRY}, "zanifa.test.QtEntry"},
    };
}

namespace {

WaylandConnection& connection(std::unique_ptr<WaylandConnection>& slot) {
    if (!slot) slot = WaylandConnection::open(swaySession()->waylandDisplay);
    if (!slot) std::abort();
    return *slot;
}

// Statics are destroyed in reverse order of declaration, so the keyboards go before the
// connections they were created on.
std::unique_ptr<WaylandConnection> zanifaSlot, userSlot;
std::unique_ptr<VirtualKeyboard> zanifaKeys, userKeys;
std::unique_ptr<SwayIpc> commands;

}  // namespace

WaylandConnection& zanifaConnection() { return connection(zanifaSlot); }
WaylandConnection& userConnection() { return connection(userSlot); }

VirtualKeyboard& zanifaKeyboard() {
    if (!zanifaKeys) zanifaKeys = VirtualKeyboard::create(zanifaConnection());
    if (!zanifaKeys) std::abort();
    return *zanifaKeys;
}

VirtualKeyboard& userKeyboard() {
    if (!userKeys) userKeys = VirtualKeyboard::create(userConnection());
    if (!userKeys) std::abort();
    return *userKeys;
}

SwayIpc& swayCommands() {
    if (!commands) commands = SwayIpc::connect(swaySession()->swaySocket);
    if (!commands) std::abort();
    return *commands;
}

void typeText(const std::string& text) {
    for (char c : text) userKeyboard().press(xkb_utf32_to_keysym(static_cast<unsigned char>(c)), false);
    settle();
}

void settle() {
    // Two clients' requests reach the compositor in no set order: the user's keys must be in
    // before ours follow.
    userConnection().run([] { userConnection().roundtrip(); });
    zanifaConnection().run([] { zanifaConnection().roundtrip(); });
}

namespace {

// Both keyboards exist before any application does.
class Keyboards : public ::testing::Environment {
public:
    void SetUp() override {
        // Without a session the tests are left to skip themselves.
        if (!swaySession()) return;
        zanifaKeyboard();
        userKeyboard();
    }
};

const auto* keyboards = ::testing::AddGlobalTestEnvironment(new Keyboards);

}  // namespace

std::string fakePng(size_t n) {
    // The constant seed gives the same bytes at each call, so two samples of one size compare
    // equal.
    std::mt19937 gen(7);
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    for (size_t i = 8; i < n; ++i) bytes += static_cast<char>(gen());
    return bytes;
}

DataControlSnapshot severalTypes() {
    DataControlSnapshot s;
    s.empty = false;
    // The binary entry spells out its length because its second byte is NUL, where a C string
    // would stop: a, NUL, b, CR, LF and 0xFF make 6.
    s.types = {{"text/plain;charset=utf-8", "Привет,\r\nworld \xF0\x9F\x99\x82"},
               {"text/html", "<b>Привет</b>"},
               {"application/x-zanifa-binary", std::string("a\0b\r\n\xff", 6)},
               {"image/png", fakePng(200 * 1024)}};
    return s;
}

void expectSame(const DataControlSnapshot& got, const DataControlSnapshot& want) {
    EXPECT_EQ(got.empty, want.empty);
    // ASSERT returns on a length mismatch, so the loop can't index past the shorter list.
    ASSERT_EQ(got.types.size(), want.types.size());
    for (size_t i = 0; i < want.types.size(); ++i) {
        EXPECT_EQ(got.types[i].first, want.types[i].first);
        EXPECT_TRUE(got.types[i].second == want.types[i].second)
            << want.types[i].first << ": " << got.types[i].second.size() << " bytes instead of "
            << want.types[i].second.size();
    }
}

std::optional<SwayWindow> waitForFocus(const std::string& appId, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto tree = swayCommands().request(swayipc::getTree, {}))
            if (auto w = swaytree::focusedWindow(*tree); w && w->app == appId) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

}  // namespace zanifa::testing
