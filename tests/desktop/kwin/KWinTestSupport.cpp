/*
 * Gives tests running against a headless KWin their clients, their input and their D-Bus calls.
 * The environment names the session. Child programs get it through their own environment, while
 * this process opens one bus, one Wayland connection and one fake keyboard on first use and keeps
 * them in file-wide slots. Everything here that needs the session dereferences kwinSession(), so
 * callers check that it holds a value first. Window activation and shortcut calls go over the
 * shared bus, and typed text goes through the shared keyboard.
 */
#include "KWinTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gio/gio.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include "KWinBus.h"
#include "KWinFakeInput.h"
#include "KWinShortcuts.h"
#include "WaylandConnection.h"

namespace zanifa::testing {

std::optional<KWinSession> kwinSession() {
    const char* wayland = std::getenv("ZANIFA_TEST_KWIN_WAYLAND_DISPLAY");
    const char* bus = std::getenv("ZANIFA_TEST_KWIN_DBUS");
    // A variable set to an empty string counts as missing, so a partly configured session is
    // reported as none.
    if (!wayland || !*wayland || !bus || !*bus) return std::nullopt;
    return KWinSession{wayland, bus};
}

KWinClient::KWinClient(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    KWinSession session = *kwinSession();
    pid_ = fork();
    if (pid_ == 0) {
        // The copy on descriptor 1 loses the close-on-exec flag, so it survives execvp while both
        // original pipe ends close.
        dup2(fds[1], 1);
        setenv("WAYLAND_DISPLAY", session.waylandDisplay.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        setenv("ZANIFA_TEST_KWIN_DBUS", session.bus.c_str(), 1);
        // Without DISPLAY the client cannot fall back to an X server and has to use the test KWin.
        unsetenv("DISPLAY");
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent; a program that
        // could not be started shows up in wait() as 127.
        _exit(127);
    }
    // With the parent's write end closed, reading reaches end of file once no child process holds
    // the pipe.
    close(fds[1]);
    out_ = fds[0];
}

KWinClient::~KWinClient() {
    kill();
    if (out_ >= 0) close(out_);
}

void KWinClient::kill() {
    // status_ doubles as the mark that the child has been reaped: after that its pid may belong to
    // another process and must not be signalled.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
        status_ = 128 + SIGKILL;
    }
}

std::optional<int> KWinClient::wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Uses the shell's convention: exit code 3 gives 3, death by SIGTERM (15) gives 143.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

// Drains what is in the pipe without blocking, since poll has a zero timeout, and returns
// everything printed since the start. At end of file poll still reports the descriptor, and the
// read of 0 bytes ends the loop.
std::string KWinClient::output() {
    char buffer[4096];
    pollfd p = {out_, POLLIN, 0};
    while (poll(&p, 1, 0) == 1) {
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) break;
        output_.append(buffer, n);
    }
    return output_;
}

// Searches the whole output so far, so text printed before the call matches at once.
bool KWinClient::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

namespace {

// Destroyed in reverse order of declaration, so the keyboard goes before the connection it was
// created on.
std::unique_ptr<KWinBus> busSlot;
std::unique_ptr<WaylandConnection> connectionSlot;
std::unique_ptr<KWinFakeInput> keysSlot;
std::string refusedWhy;

}  // namespace

KWinBus& bus() {
    if (!busSlot) busSlot = KWinBus::open(kwinSession()->bus);
    if (!busSlot) std::abort();
    return *busSlot;
}

WaylandConnection& connection() {
    if (!connectionSlot) connectionSlot = WaylandConnection::open(kwinSession()->waylandDisplay);
    if (!connectionSlot) std::abort();
    return *connectionSlot;
}

KWinFakeInput* userKeys(std::string* why) {
    // A refusal with a reason is remembered: later calls return null with the same reason and do
    // not ask KWin again.
    if (!keysSlot && refusedWhy.empty()) {
        keysSlot = KWinFakeInput::create(connection(), &refusedWhy);
    }
    if (why) *why = refusedWhy;
    return keysSlot.get();
}

bool activate(const std::string& app, int pid) {
    // A name of its own each time, this process's: KWin reads and runs a script after start()
    // has answered, and refuses a second script by a name still loaded. The one before has run
    // by now.
    static int count = 0;
    static const std::string prefix = "zanifa-test-activate-" + std::to_string(getpid()) + "-";
    auto call = [](const char* method, GVariant* args, const char* type) {
        return bus().call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method, args, type);
    };
    auto name = [](int n) { return prefix + std::to_string(n); };
    auto path = [&](int n) { return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name(n) + ".js"; };
    // count still numbers the previous call's script here, so the second call unloads and deletes
    // number 1 before writing number 2.
    if (count > 0) {
        if (GVariant* r = call("unloadScript", g_variant_new("(s)", name(count).c_str()), "(b)")) g_variant_unref(r);
        unlink(path(count).c_str());
    }
    ++count;
    // The temporary stream closes at the end of this statement, so the file is complete before
    // loadScript names it. With pid 0 the script's test reads "0 == 0" and any window of the class
    // matches.
    std::ofstream(path(count)) << "for (const w of workspace.clientList())\n"
                               << "    if (w.resourceClass == \"" << app << "\" && (" << pid << " == 0 || w.pid == "
                               << pid << ")) workspace.activeClient = w;\n";
    gint32 id = -1;
    if (GVariant* r = call("loadScript", g_variant_new("(ss)", path(count).c_str(), name(count).c_str()), "(i)")) {
        g_variant_get(r, "(i)", &id);
        g_variant_unref(r);
    }
    // id stays -1 when the call fails, so a missing reply and a negative id both end here.
    if (id < 0) return false;
    GVariant* r = call("start", nullptr, nullptr);
    if (r) g_variant_unref(r);
    return r != nullptr;
}

namespace {

constexpr const char* otherId[] = {"zanifa-test-other", "take", "Other", "Take"};

GVariant* accel(const char* method, GVariant* args, const char* type) {
    return bus().call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", method, args, type);
}

bool accelDone(const char* method, GVariant* args, const char* type) {
    GVariant* r = accel(method, args, type);
    if (r) g_variant_unref(r);
    return r != nullptr;
}

}  // namespace

// Zero means kglobalaccel answered with an empty list, unlike nullopt, which means no answer.
std::optional<size_t> ourActions() {
    const char* component[] = {KWinShortcuts::component};
    GVariant* r = accel("allActionsForComponent", g_variant_new("(@as)", g_variant_new_strv(component, 1)), "(aas)");
    if (!r) return std::nullopt;
    GVariant* actions = g_variant_get_child_value(r, 0);
    size_t n = g_variant_n_children(actions);
    g_variant_unref(actions);
    g_variant_unref(r);
    return n;
}

OtherShortcut::OtherShortcut(int key) {
    accelDone("doRegister", g_variant_new("(@as)", g_variant_new_strv(otherId, 4)), nullptr);
    int32_t keys[] = {key};
    GVariant* r = accel("setShortcut",
                        g_variant_new("(@as@aiu)", g_variant_new_strv(otherId, 4),
                                      g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, keys, 1, sizeof(int32_t)), 6u),
                        "(ai)");
    if (!r) return;
    GVariant* given = g_variant_get_child_value(r, 0);
    gsize n = 0;
    const int32_t* got = static_cast<const int32_t*>(g_variant_get_fixed_array(given, &n, sizeof(int32_t)));
    // Counts as held only if the reply is exactly the one key asked for; got points into given, so
    // this comes before the unref.
    held_ = n == 1 && got[0] == key;
    g_variant_unref(given);
    g_variant_unref(r);
}

OtherShortcut::~OtherShortcut() {
    accelDone("setInactive", g_variant_new("(@as)", g_variant_new_strv(otherId, 4)), nullptr);
    // unregister takes just the first two strings of the id, where the other calls take all four.
    accelDone("unregister", g_variant_new("(ss)", otherId[0], otherId[1]), "(b)");
}

// Needs userKeys() to have been granted already. Each byte is taken as one code point, which holds
// for ASCII only, and the results of the presses are not reported.
void typeText(const std::string& text) {
    for (char c : text) userKeys()->press(xkb_utf32_to_keysym(static_cast<unsigned char>(c)));
}

}  // namespace zanifa::testing
