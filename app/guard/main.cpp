// zanifa-guard: keeps the keyboard usable when Zanifa itself stands still.
//
// Zanifa holds Return, keypad Enter, Esc and the hotkey with synchronous grabs: while one of
// them waits for Zanifa's answer the whole keyboard is frozen. Zanifa answers from a thread of
// its own, and replays a key its decision is slow on, but none of that helps when the whole
// process is stopped (SIGSTOP, a debugger) or that thread is stuck. This process watches every
// key press on the display (raw XInput 2 events reach it even while the keyboard is frozen),
// asks Zanifa's tap thread for a sign of life after each press of a key it holds, and when none
// comes in time and the keyboard is indeed held, ends Zanifa's X connections: the server then
// drops Zanifa's grabs and lets the keys through, and the held key is sent on with XTEST.
//
//   zanifa-guard --pid PID --fd FD
// FD is a stream socket to Zanifa's tap. Lines read: "keys 36 104 9 27:m" (the keycodes held;
// ":m" only with a modifier; "keys" alone: none), "pong N". Lines written: "ping N", and
// "kill REASON" before the end. The guard ends when the socket reaches its end (Zanifa is gone
// or starts afresh), when the display goes, or after ending Zanifa's clients.
//
//   zanifa-guard --pid PID --fd FD --sway SOCKET --record FILE
//   zanifa-guard --pid PID --fd FD --kwin BUS
// On Wayland nothing freezes the keyboard, but the keys Zanifa has the compositor hold (sway's
// IPC bindings, KWin's global shortcuts) are swallowed in every application for as long as they
// are held, Zanifa alive or not. The guard pings every 0.2 s; when Zanifa is gone, or leaves a
// ping unanswered for 0.5 s, it lets go of them (the bindings FILE names, over sway's IPC at
// SOCKET; our component's shortcuts in kglobalaccel on the session bus at BUS, "session" for the
// default one) and writes "released" (Zanifa holds them again once it answers). Once Zanifa is
// gone it also unloads Zanifa's KWin script.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <functional>

#ifdef ZANIFA_GUARD_SWAY
#include "SwayBindings.h"
#include "SwayIpc.h"
#endif
#ifdef ZANIFA_GUARD_KWIN
#include "KWinBus.h"
#include "KWinFocusScript.h"
#include "KWinShortcuts.h"
#endif

namespace {

// How long a held key may go without a sign of life. Below the half second the keyboard may
// ever be frozen for, with room for ending the clients.
constexpr double answerBound = 0.45;

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void say(const std::string& line) { std::fprintf(stderr, "zanifa-guard: %s\n", line.c_str()); }

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

struct Guard {
    Display* dpy = nullptr;
    pid_t pid = 0;
    int fd = -1;
    int xiOpcode = 0;
    std::string input;
    std::map<int, bool> keys;       // keycode → only with a modifier
    std::set<int> modifierKeys;     // keycodes of Shift, Control, Mod1–Mod5
    std::map<int, int> down;        // keycode → presses not yet released
    long seq = 0;
    struct Pending {
        long seq;
        int keycode;
        int device;
        double deadline;
    };
    std::optional<Pending> pending;

    void readModifiers() {
        modifierKeys.clear();
        XModifierKeymap* map = XGetModifierMapping(dpy);
        if (!map) return;
        for (int mod = 0; mod < 8; ++mod) {
            if (mod == 1) continue;  // Lock: a toggle, never held for a hotkey
            for (int i = 0; i < map->max_keypermod; ++i)
                if (KeyCode kc = map->modifiermap[mod * map->max_keypermod + i]) modifierKeys.insert(kc);
        }
        XFreeModifiermap(map);
    }

    bool modifierHeld() const {
        for (const auto& [kc, n] : down)
            if (n > 0 && modifierKeys.count(kc)) return true;
        return false;
    }

    void send(const std::string& line) { (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }

    // False once Zanifa is gone.
    bool readInput() {
        char buf[512];
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        input.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = input.find('\n')) != std::string::npos;) {
            std::string line = input.substr(0, nl);
            input.erase(0, nl + 1);
            std::istringstream s(line);
            std::string word;
            s >> word;
            if (word == "keys") {
                keys.clear();
                while (s >> word) keys[std::atoi(word.c_str())] = word.find(":m") != std::string::npos;
            } else if (word == "pong") {
                long n = 0;
                s >> n;
                if (pending && n >= pending->seq) pending.reset();
            }
        }
        return true;
    }

    void rawEvent(int evtype, const XIRawEvent* e) {
        int kc = e->detail;
        if (evtype == XI_RawKeyRelease) {
            if (down[kc] > 0) --down[kc];
            return;
        }
        ++down[kc];
        auto it = keys.find(kc);
        if (it == keys.end() || pending) return;
        if (it->second && !modifierHeld()) return;
        pending = Pending{++seq, kc, e->deviceid, now() + answerBound};
        send("ping " + std::to_string(seq) + "\n");
    }

    // Whether some client holds the keyboard now: our own grab fails then. When it succeeds
    // nobody does (the key was not one Zanifa holds, or it was answered), and we let go at once.
    bool keyboardHeld(int device) {
        XIEventMask mask;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        mask.deviceid = device;
        mask.mask_len = sizeof bits;
        mask.mask = bits;
        Status st = XIGrabDevice(dpy, device, DefaultRootWindow(dpy), CurrentTime, None, XIGrabModeAsync,
                                 XIGrabModeAsync, False, &mask);
        if (st == Success) {
            XIUngrabDevice(dpy, device, CurrentTime);
            XSync(dpy, False);
            return false;
        }
        return st == AlreadyGrabbed || st == GrabFrozen;
    }

    int killClients() {
        XResClientIdSpec everyClient{None, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* ids = nullptr;
        if (XResQueryClientIds(dpy, 1, &everyClient, &count, &ids) != Success) return 0;
        int killed = 0;
        for (long i = 0; i < count; ++i) {
            if (XResGetClientPid(&ids[i]) != pid) continue;
            XKillClient(dpy, ids[i].spec.client);
            ++killed;
        }
        XResClientIdsDestroy(count, ids);
        XSync(dpy, False);
        return killed;
    }

    // True when the guard's work is done.
    bool deadlinePassed() {
        Pending p = *pending;
        pending.reset();
        if (!keyboardHeld(p.device)) return false;
        std::ostringstream why;
        why << "key " << p.keycode << " had no answer for " << static_cast<int>(answerBound * 1000)
            << " ms: ending the program's X connections";
        send("kill " + why.str() + "\n");
        int killed = killClients();
        say(why.str() + " (" + std::to_string(killed) + " ended)");
        // The server drops the key that froze the keyboard along with the grab.
        XTestFakeKeyEvent(dpy, static_cast<unsigned>(p.keycode), True, CurrentTime);
        XTestFakeKeyEvent(dpy, static_cast<unsigned>(p.keycode), False, CurrentTime);
        XSync(dpy, False);
        return killed > 0;
    }

    int run() {
        for (;;) {
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                if (ev.type == MappingNotify) {
                    XRefreshKeyboardMapping(&ev.xmapping);
                    readModifiers();
                    continue;
                }
                XGenericEventCookie* c = &ev.xcookie;
                if (c->type != GenericEvent || c->extension != xiOpcode || !XGetEventData(dpy, c)) continue;
                if (c->evtype == XI_RawKeyPress || c->evtype == XI_RawKeyRelease)
                    rawEvent(c->evtype, static_cast<XIRawEvent*>(c->data));
                XFreeEventData(dpy, c);
            }
            int timeout = -1;
            if (pending) timeout = std::max(0, static_cast<int>((pending->deadline - now()) * 1000) + 1);
            pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {fd, POLLIN, 0}};
            int r = poll(fds, 2, timeout);
            if (r < 0 && errno != EINTR) return 1;
            if (fds[0].revents & (POLLERR | POLLHUP)) return 0;  // the display is gone
            if (fds[1].revents && !readInput()) return 0;        // Zanifa is gone
            if (getppid() != pid) return 0;
            if (pending && now() >= pending->deadline && deadlinePassed()) return 0;
        }
    }
};

// Watches Zanifa on Wayland: see the top of the file. `clean` lets go of the held keys, and of
// everything else of Zanifa's in the compositor once Zanifa is `gone`.
struct WaylandGuard {
    static constexpr double pingEvery = 0.2;
    static constexpr double answerBound = 0.5;

    pid_t pid = 0;
    int fd = -1;
    std::function<void(bool gone)> clean;

    int run() {
        std::string input;
        long seq = 0;
        double lastAnswer = now(), nextPing = now();
        bool released = false;
        for (;;) {
            double t = now();
            if (t >= nextPing) {
                std::string line = "ping " + std::to_string(++seq) + "\n";
                (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                nextPing = t + pingEvery;
            }
            if (!released && t - lastAnswer > answerBound) {
                say("no answer for " + std::to_string(static_cast<int>(answerBound * 1000)) + " ms");
                clean(false);
                (void)!::send(fd, "released\n", 9, MSG_NOSIGNAL | MSG_DONTWAIT);
                released = true;
            }
            pollfd p = {fd, POLLIN, 0};
            int wait = static_cast<int>((nextPing - now()) * 1000) + 1;
            if (poll(&p, 1, std::max(wait, 0)) < 0 && errno != EINTR) break;
            if (p.revents) {
                char buf[256];
                ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;  // Zanifa is gone
                if (n > 0) input.append(buf, static_cast<size_t>(n));
                for (size_t nl; (nl = input.find('\n')) != std::string::npos; input.erase(0, nl + 1))
                    if (input.rfind("pong ", 0) == 0) {
                        lastAnswer = now();
                        released = false;
                    }
            }
            if (getppid() != pid) break;
        }
        clean(true);
        return 0;
    }
};

#ifdef ZANIFA_GUARD_SWAY
void cleanSway(const std::string& socket, const std::string& record) {
    auto ipc = zanifa::SwayIpc::connect(socket);
    int removed = ipc ? zanifa::SwayBindings::cleanStale(*ipc, record) : 0;
    if (removed > 0) say("removed " + std::to_string(removed) + " bindings left by the program");
}
#endif

#ifdef ZANIFA_GUARD_KWIN
void cleanKWin(const std::string& bus, bool gone) {
    auto connection = zanifa::KWinBus::open(bus == "session" ? std::string() : bus);
    if (!connection) return;
    int removed = zanifa::KWinShortcuts::cleanStale(*connection);
    if (removed > 0) say("made " + std::to_string(removed) + " shortcuts of the program inactive");
    if (gone) zanifa::KWinFocusScript::unloadStale(*connection);
}
#endif

int fdArg(const char* s) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    return end && *end == '\0' && v >= 0 ? static_cast<int>(v) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    Guard g;
    std::string swaySocket, record, kwinBus;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--pid") g.pid = static_cast<pid_t>(fdArg(argv[i + 1]));
        else if (opt == "--fd") g.fd = fdArg(argv[i + 1]);
        else if (opt == "--sway") swaySocket = argv[i + 1];
        else if (opt == "--record") record = argv[i + 1];
        else if (opt == "--kwin") kwinBus = argv[i + 1];
    }
    if (g.pid <= 0 || g.fd < 0 || swaySocket.empty() != record.empty()) {
        std::fprintf(stderr, "usage: zanifa-guard --pid PID --fd FD [--sway SOCKET --record FILE | --kwin BUS]\n");
        return 2;
    }
    std::function<void(bool)> clean;
#ifdef ZANIFA_GUARD_SWAY
    if (!swaySocket.empty()) clean = [&](bool) { cleanSway(swaySocket, record); };
#endif
#ifdef ZANIFA_GUARD_KWIN
    if (!kwinBus.empty()) clean = [&](bool gone) { cleanKWin(kwinBus, gone); };
#endif
    if (!swaySocket.empty() || !kwinBus.empty()) {
        if (!clean) {
            say("built without that compositor");
            return 2;
        }
        // Outlives Zanifa on purpose: its keys are let go of after it is gone.
        if (getppid() != g.pid) return 0;
        signal(SIGTSTP, SIG_IGN);
        signal(SIGINT, SIG_IGN);
        signal(SIGPIPE, SIG_IGN);
        return WaylandGuard{g.pid, g.fd, clean}.run();
    }
    // Started by Zanifa: never outlive it, never be stopped with it by the terminal.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != g.pid) return 0;
    signal(SIGTSTP, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);

    g.dpy = XOpenDisplay(nullptr);
    if (!g.dpy) {
        say("no display");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(g.dpy, "XInputExtension", &g.xiOpcode, &event, &error) ||
        XIQueryVersion(g.dpy, &major, &minor) != Success || !XResQueryExtension(g.dpy, &event, &error) ||
        !XTestQueryExtension(g.dpy, &event, &error, &major, &minor)) {
        say("the X server lacks XInput 2.2, X-Resource or XTEST");
        return 1;
    }
    XIEventMask mask;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(g.dpy, DefaultRootWindow(g.dpy), &mask, 1);
    g.readModifiers();
    XSync(g.dpy, False);
    return g.run();
}
