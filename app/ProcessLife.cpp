/*
 * Turns signals and broken X connections into an orderly stop, end or restart of the process. The
 * signal handler only writes the signal number into a pipe, and a detached thread reads it and
 * does the work outside handler context. A lost X connection leads to connectionLost on the main
 * thread, either directly, through a second pipe or from the exit handler; there the process execs
 * itself again or ends. The list of restart times and the old guard's pid reach the next program
 * image through environment variables.
 */
#include "ProcessLife.h"

#include "Tap.h"  // before Xlib, whose Status macro it would meet

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QtGui/qguiapplication_platform.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "FileLog.h"

namespace zanifa::ProcessLife {
namespace {

constexpr auto quitBound = std::chrono::milliseconds(900);
constexpr auto releaseBound = std::chrono::milliseconds(300);

int signalPipe[2] = {-1, -1};

// Only async-signal-safe calls are allowed here, hence a single write. errno is put back because
// the interrupted code may be about to read it.
void onSignal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
    errno = saved;
}

std::mutex hooksLock;
std::function<bool(std::chrono::milliseconds)> releaseHook;
std::function<void()> grabAgainHook;

// The stop signals are caught, so their default action is gone and SIGSTOP has to do the stopping.
// hooksLock is not held while the process is stopped.
void stopProcess() {
    {
        std::lock_guard<std::mutex> g(hooksLock);
        // Stopped with the keys held, the keyboard would freeze at the next Return.
        if (releaseHook && !releaseHook(releaseBound))
            std::fprintf(stderr, "zanifa: the keyboard was not let go of in time before stopping\n");
    }
    raise(SIGSTOP);  // returns once the process is continued
    std::lock_guard<std::mutex> g(hooksLock);
    if (grabAgainHook) grabAgainHook();
}

void signalThread(std::function<void()> quit) {
    pthread_setname_np(pthread_self(), "zanifa.signals");
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;) {
        int timeout = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            // A deadline already past gives 0, since poll takes a negative timeout as waiting
            // forever.
            timeout = static_cast<int>(std::max<long>(0, left.count()));
        }
        pollfd p{signalPipe[0], POLLIN, 0};
        int r = poll(&p, 1, timeout);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 && deadline) {
            // Something on the way out is stuck (a blocked file, a frozen peer): end anyway.
            std::fprintf(stderr, "zanifa: the quit did not finish in time; ending now\n");
            // _exit skips exit handlers and static destructors, which could hang on the same stuck
            // thing.
            _exit(0);
        }
        unsigned char sig = 0;
        if (read(signalPipe[0], &sig, 1) != 1) continue;
        if (sig == SIGTERM || sig == SIGINT) {
            // A repeated signal neither moves the deadline nor queues quit a second time.
            if (deadline) continue;
            deadline = std::chrono::steady_clock::now() + quitBound;
            QMetaObject::invokeMethod(qApp, [quit] { quit(); }, Qt::QueuedConnection);
        } else if (sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU) {
            stopProcess();
        }
    }
}

// The X connection loss.
char** savedArgv = nullptr;
int lossPipe[2] = {-1, -1};
int guardFd = -1;
int guardPid = -1;
std::atomic<bool> normalEnd{false};
xcb_connection_t* qtConnection = nullptr;
std::function<void()> beforeRestart;

bool onMainThread() { return syscall(SYS_gettid) == getpid(); }

// Opens a fresh connection, as a broken one cannot tell whether the server still lives.
// xcb_connect returns an object on failure too, and that also has to be released.
bool displayAnswers() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return ok;
}

// What the guard said before it ended our connections, if it did.
std::string guardReason() {
    if (std::string said = Tap::guardVerdict(); !said.empty()) return said;
    if (guardFd < 0) return {};
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = recv(guardFd, buf, sizeof buf, MSG_DONTWAIT)) > 0) text.append(buf, static_cast<size_t>(n));
    // The last verdict counts: "kill stuck\n" gives "stuck", the text after the five characters of
    // "kill " up to the newline.
    size_t at = text.rfind("kill ");
    if (at == std::string::npos) return {};
    size_t end = text.find('\n', at);
    return text.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

// Leaves only through _exit or execv, because it may already run inside an exit handler, where
// calling exit again is undefined. Code 0 means the display is gone, 1 that it answers but no
// restart took place.
[[noreturn]] void connectionLost(const std::string& what) {
    const std::string guard = guardReason();
    const std::string why = guard.empty() ? what : what + " (keyboard guard: " + guard + ")";
    FileLog log;
    if (!displayAnswers()) {
        log.write("the X display is gone (" + why + "): quitting");
        log.flush();
        _exit(0);
    }
    const char* earlier = std::getenv("ZANIFA_RESTARTS");
    std::string next;
    if (savedArgv && mayRestart(earlier ? earlier : "", static_cast<long>(std::time(nullptr)), &next)) {
        log.write("X connection closed while the display still answers (" + why + "): starting afresh");
        log.flush();
        if (beforeRestart) beforeRestart();
        setenv("ZANIFA_RESTARTS", next.c_str(), 1);
        if (guardPid > 0) setenv("ZANIFA_FORMER_GUARD", std::to_string(guardPid).c_str(), 1);
        // The pid stays the same, so the old guard remains a child of the new image. execv returns
        // only on failure.
        execv("/proc/self/exe", savedArgv);
        log.write(std::string("could not start afresh: ") + std::strerror(errno));
    } else {
        log.write("X connection closed again (" + why + "), 3 restarts in a minute already: quitting");
    }
    log.flush();
    _exit(1);
}

int onIOError(Display*) {
    if (onMainThread()) connectionLost("an X connection broke");
    // Not here: Qt and the engine live on the main thread; it ends the process.
    [[maybe_unused]] ssize_t n = write(lossPipe[1], "x", 1);
    // Xlib ends the process if this handler returns, so the thread parks here. pause returns after
    // a handled signal, hence the loop.
    for (;;) pause();
}

void atExit() {
    // Qt ends the process with exit() when its own connection breaks.
    if (!normalEnd && qtConnection && xcb_connection_has_error(qtConnection) && onMainThread())
        connectionLost("the X connection of the interface broke");
}

}  // namespace

void handleSignals(std::function<void()> quit) {
    // The pipe comes before the handlers that write into it, and it is non-blocking so that a full
    // pipe cannot hang a handler.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGTSTP, SIGTTIN, SIGTTOU}) sigaction(sig, &sa, nullptr);
    std::thread(signalThread, std::move(quit)).detach();
}

void setStopHooks(std::function<bool(std::chrono::milliseconds)> release, std::function<void()> grabAgain) {
    std::lock_guard<std::mutex> g(hooksLock);
    releaseHook = std::move(release);
    grabAgainHook = std::move(grabAgain);
}

void handleXConnectionLoss(char** argv) {
    savedArgv = argv;
    if (pipe2(lossPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(lossPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp,
                     [] { connectionLost("an X connection of a worker thread broke"); });
    XSetIOErrorHandler(onIOError);
    // On a platform other than xcb the interface is null, qtConnection stays null and atExit does
    // nothing.
    if (auto* x11 = qApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        qtConnection = x11->connection();
    std::atexit(atExit);
}

void setBeforeRestart(std::function<void()> f) { beforeRestart = std::move(f); }

void setGuard(int pid, int messagesFd) {
    guardFd = messagesFd;
    guardPid = pid;
    // The guard of the program before the restart is a child of this same process.
    if (const char* former = std::getenv("ZANIFA_FORMER_GUARD")) {
        const pid_t p = static_cast<pid_t>(std::atol(former));
        if (p > 0 && p != pid) {
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
        unsetenv("ZANIFA_FORMER_GUARD");
    }
}

void endingNormally() { normalEnd = true; }

// With "100,130,150" at 165, the entry 100 is 65 s old and drops out, so next becomes
// "130,150,165"; at 170 those three still count and the answer is false. Empty, malformed and
// future entries are skipped.
bool mayRestart(const std::string& earlier, long nowSeconds, std::string* next, int perMinute) {
    std::vector<long> recent;
    std::istringstream in(earlier);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        long t = std::strtol(item.c_str(), &end, 10);
        if (end && *end == '\0' && !item.empty() && t <= nowSeconds && nowSeconds - t < 60) recent.push_back(t);
    }
    if (static_cast<int>(recent.size()) >= perMinute) return false;
    recent.push_back(nowSeconds);
    if (next) {
        std::ostringstream out;
        for (size_t i = 0; i < recent.size(); ++i) out << (i ? "," : "") << recent[i];
        *next = out.str();
    }
    return true;
}

}  // namespace zanifa::ProcessLife
