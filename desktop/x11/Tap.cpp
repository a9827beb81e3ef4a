#include "Tap.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KeyMap.h"
#include "L10n.h"
#include "Workspace.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "X11Util.h"

// Xlib's macro would clash with Tap::Status below.
#undef Status

namespace zanifa {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex verdictLock;
std::string lastGuardVerdict;

constexpr int keycodeReturn = 36;
constexpr int keycodeKeypadEnter = 104;
constexpr int keycodeEscape = 9;

constexpr char wakeStop = 's';
constexpr char wakeRegrab = 'r';
constexpr char wakeRelease = 'p';
constexpr char wakeGrab = 'g';

KeyMap::ModifierLayout readLayout(Display* dpy) {
    KeyMap::ModifierLayout layout;
    layout.numLock = layout.scrollLock = layout.level3 = 0;
    unsigned alt = 0, super = 0;
    XModifierKeymap* map = XGetModifierMapping(dpy);
    if (!map) return {};
    for (int mod = 3; mod < 8; ++mod) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            KeyCode kc = map->modifiermap[mod * map->max_keypermod + i];
            if (!kc) continue;
            for (int level = 0; level < 2; ++level) {
                KeySym sym = XkbKeycodeToKeysym(dpy, kc, 0, level);
                unsigned bit = 1u << mod;
                if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R) alt |= bit;
                else if (sym == XK_Super_L || sym == XK_Super_R) super |= bit;
                else if (sym == XK_Num_Lock) layout.numLock |= bit;
                else if (sym == XK_Scroll_Lock) layout.scrollLock |= bit;
                else if (sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch) layout.level3 |= bit;
            }
        }
    }
    XFreeModifiermap(map);
    layout.alt = alt ? alt : KeyMap::ModifierLayout{}.alt;
    layout.super = super ? super : KeyMap::ModifierLayout{}.super;
    layout.numLock &= ~(layout.alt | layout.super);
    layout.scrollLock &= ~(layout.alt | layout.super);
    return layout;
}

// An XInput 2 event mask for one device (or XIAllDevices).
struct EventMask {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{};
    EventMask(int device, std::initializer_list<int> events) {
        for (int e : events) XISetMask(bits, e);
        mask.deviceid = device;
        mask.mask_len = sizeof(bits);
        mask.mask = bits;
    }
    EventMask(const EventMask&) = delete;
    EventMask& operator=(const EventMask&) = delete;
};

// Every combination of the given bits, the empty one first.
std::vector<unsigned> subsets(const std::vector<unsigned>& bits) {
    std::vector<unsigned> out{0};
    for (unsigned b : bits) {
        if (!b) continue;
        size_t n = out.size();
        for (size_t i = 0; i < n; ++i)
            if (!(out[i] & b)) out.push_back(out[i] | b);
    }
    return out;
}

std::vector<unsigned> distinctBits(unsigned mask) {
    std::vector<unsigned> out;
    for (unsigned b = 1; b && b <= mask; b <<= 1)
        if (mask & b) out.push_back(b);
    return out;
}

}  // namespace

struct Tap::Impl {
    Decide decide;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<KeyLedger> ledger;
    LogSink log;
    HotkeyProvider hotkey;

    std::mutex installLock;
    Display* dpy = nullptr;
    Window root = None;
    int xiOpcode = 0;
    Atom netActiveWindow = None;
    // The frontmost application, on the tap thread only.
    bool frontmostKnown = false;
    Focus frontmostCache;
    std::vector<int> masters;  // every master keyboard
    std::vector<int> xtestDevices;
    KeyMap::ModifierLayout layout;

    struct Grab {
        int device;
        int keycode;
        std::vector<XIGrabModifiers> mods;  // those accepted
    };
    std::vector<Grab> baseGrabs;
    std::vector<Grab> hotkeyGrabs;
    bool released = false;  // every grab let go of while the process stops
    std::optional<std::pair<int, unsigned>> grabbedHotkey;  // (keycode, X state)

    std::atomic<Status> status{Status::notInstalled};
    std::atomic<bool> taken{false};
    std::mutex observerLock;
    std::function<void(bool)> takenObserver;
    std::function<void(const Focus&)> activeObserver;
    bool activeChanged = false;

    std::thread thread;
    int wake[2] = {-1, -1};
    int guardFd = -1;  // a stream socket to the guard process
    std::string guardInput;
    std::string guardKeys;  // the last "keys" line sent

    // release() / grabAgain() hand-shake with the tap thread.
    std::mutex releaseLock;
    std::condition_variable releaseCv;
    int releaseAsked = 0, releaseDone = 0;

    // The one grabbed key waiting for its answer.
    std::mutex pendingLock;
    std::condition_variable pendingCv;
    bool pendingActive = false;
    bool pendingAnswered = false;
    int pendingDevice = 0;
    Time pendingTime = CurrentTime;
    Clock::time_point pendingDeadline;
    bool stopping = false;
    std::thread watchdog;

    void say(const std::string& line) {
        if (log) log(line);
    }

    // The combinations another program holds with a core grab. XI2 grabs do not collide with
    // core ones when made, only when the key is pressed, so each is tried as a core grab first.
    std::vector<bool> heldElsewhere(int keycode, const std::vector<XIGrabModifiers>& combos) {
        std::vector<unsigned long> serials;
        std::vector<bool> held(combos.size(), false);
        {
            x11::ErrorTrap trap(dpy);
            for (const XIGrabModifiers& c : combos) {
                serials.push_back(NextRequest(dpy));
                XGrabKey(dpy, keycode, static_cast<unsigned>(c.modifiers), root, False, GrabModeAsync, GrabModeAsync);
            }
            XSync(dpy, False);
            for (size_t i = 0; i < combos.size(); ++i) {
                const auto& failed = trap.failedSerials();
                held[i] = std::find(failed.begin(), failed.end(), serials[i]) != failed.end();
                if (!held[i]) XUngrabKey(dpy, keycode, static_cast<unsigned>(combos[i].modifiers), root);
            }
            XSync(dpy, False);
        }
        return held;
    }

    // All modifier combinations of `mods` × every lock combination, in one request; those
    // another program holds are left to it.
    Grab grabKey(int device, int keycode, const std::vector<unsigned>& modStates, int* refused) {
        std::vector<XIGrabModifiers> all;
        for (unsigned m : modStates)
            for (unsigned l : subsets(distinctBits(layout.lockMasks())))
                all.push_back({static_cast<int>(m | l), 0});
        std::vector<bool> held = heldElsewhere(keycode, all);
        std::vector<XIGrabModifiers> combos;
        for (size_t i = 0; i < all.size(); ++i)
            if (!held[i]) combos.push_back(all[i]);
        int n = static_cast<int>(all.size() - combos.size());
        Grab g{device, keycode, {}};
        if (!combos.empty()) {
            EventMask keys(device, {XI_KeyPress});
            const std::vector<XIGrabModifiers> sent = combos;
            int failed = XIGrabKeycode(dpy, device, keycode, root, XIGrabModeSync, XIGrabModeAsync, False, &keys.mask,
                                       static_cast<int>(combos.size()), combos.data());
            if (failed < 0) {
                n += static_cast<int>(combos.size());
            } else {
                // On failure the server reports only the refused combinations, in place.
                std::vector<int> refusedMods;
                for (int i = 0; i < failed; ++i) refusedMods.push_back(combos[i].modifiers);
                for (const XIGrabModifiers& c : sent) {
                    if (std::find(refusedMods.begin(), refusedMods.end(), c.modifiers) != refusedMods.end()) ++n;
                    else g.mods.push_back({c.modifiers, 0});
                }
            }
        }
        if (refused) *refused = n;
        return g;
    }

    void ungrab(Grab& g) {
        if (!g.mods.empty())
            XIUngrabKeycode(dpy, g.device, g.keycode, root, static_cast<int>(g.mods.size()), g.mods.data());
        g.mods.clear();
    }

    // The modifier bits Return and keypad Enter are grabbed with in every combination: Shift,
    // Ctrl, Alt, Super and AltGr (level 3), which some layouts need for nothing on Return.
    std::vector<unsigned> enterModifiers() const {
        std::vector<unsigned> bits;
        for (unsigned b : {1u << 0, 1u << 2, layout.alt, layout.super, layout.level3}) {
            bool overlaps = std::any_of(bits.begin(), bits.end(), [b](unsigned o) { return (o & b) != 0; });
            if (b && !overlaps) bits.push_back(b);
        }
        return subsets(bits);
    }

    void releaseAll() {
        for (Grab& g : baseGrabs) ungrab(g);
        baseGrabs.clear();
        for (Grab& g : hotkeyGrabs) ungrab(g);
        hotkeyGrabs.clear();
    }

    // Return, keypad Enter and Esc on every master keyboard. False when one of their plain
    // presses is held by another program.
    bool grabBase() {
        for (Grab& g : baseGrabs) ungrab(g);
        baseGrabs.clear();
        const std::vector<unsigned> anyMods = enterModifiers();
        bool ok = true;
        for (int device : masters) {
            for (int keycode : {keycodeReturn, keycodeKeypadEnter, keycodeEscape}) {
                int refused = 0;
                Grab g = grabKey(device, keycode, keycode == keycodeEscape ? std::vector<unsigned>{0} : anyMods,
                                 &refused);
                // Refused combinations (a window manager's Super+Enter) stay with their owner.
                bool plain = std::any_of(g.mods.begin(), g.mods.end(),
                                         [](const XIGrabModifiers& m) { return m.modifiers == 0; });
                if (!plain) ok = false;
                if (refused) {
                    std::ostringstream s;
                    s << "tap: " << refused << " combinations of key " << keycode << " are held by another program";
                    say(s.str());
                }
                baseGrabs.push_back(std::move(g));
            }
        }
        XSync(dpy, False);
        return ok;
    }

    void setTaken(bool value) {
        if (taken.exchange(value) == value) return;
        std::function<void(bool)> f;
        {
            std::lock_guard<std::mutex> g(observerLock);
            f = takenObserver;
        }
        if (f) f(value);
    }

    // After the queue is drained, so no key waits behind the workspace's round trip; the answer
    // is kept for the next key as well.
    void tellActiveWindow() {
        activeChanged = false;
        std::function<void(const Focus&)> f;
        {
            std::lock_guard<std::mutex> g(observerLock);
            f = activeObserver;
        }
        if (f) f(frontmost());
    }

    void grabHotkey(bool force) {
        std::optional<Shortcut> s = hotkey();
        std::optional<std::pair<int, unsigned>> want;
        if (s) {
            auto keycode = KeyMap::xKeycodeFromVirtual(s->keyCode);
            if (keycode) want = std::make_pair(*keycode, KeyMap::xStateFromMods(s->mods, layout));
        }
        // Keys already grabbed with these modifiers need nothing more.
        if (want && (want->first == keycodeReturn || want->first == keycodeKeypadEnter ||
                     (want->first == keycodeEscape && want->second == 0)))
            want.reset();
        if (!force && want == grabbedHotkey) return;
        for (Grab& g : hotkeyGrabs) ungrab(g);
        hotkeyGrabs.clear();
        grabbedHotkey = want;
        tellGuard();
        if (!want) {
            XSync(dpy, False);
            setTaken(false);
            return;
        }
        int refused = 0;
        for (int device : masters) {
            int n = 0;
            hotkeyGrabs.push_back(grabKey(device, want->first, {want->second}, &n));
            refused += n;
        }
        XSync(dpy, False);
        if (refused) say("tap: the hotkey is held by another program");
        setTaken(refused > 0);
    }

    // The keys the guard must watch: a press of one that gets no answer freezes the keyboard.
    void tellGuard() {
        if (guardFd < 0) return;
        std::ostringstream s;
        s << "keys " << keycodeReturn << ' ' << keycodeKeypadEnter << ' ' << keycodeEscape;
        if (grabbedHotkey) {
            s << ' ' << grabbedHotkey->first;
            if (grabbedHotkey->second & ~layout.lockMasks()) s << ":m";
        }
        s << '\n';
        guardKeys = s.str();
        sendGuard(guardKeys);
    }

    void sendGuard(const std::string& line) {
        // Never blocks, and a guard that is gone costs no SIGPIPE.
        if (guardFd >= 0) (void)!::send(guardFd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // "ping N" lines from the guard; each is answered once every key that came before it is.
    void readGuard() {
        char buf[256];
        ssize_t n;
        bool gone = false;
        while ((n = ::recv(guardFd, buf, sizeof buf, MSG_DONTWAIT)) > 0) guardInput.append(buf, static_cast<size_t>(n));
        if (n == 0) gone = true;
        std::vector<std::string> pings;
        for (size_t nl; (nl = guardInput.find('\n')) != std::string::npos;) {
            std::string line = guardInput.substr(0, nl);
            guardInput.erase(0, nl + 1);
            if (line.rfind("ping ", 0) == 0) pings.push_back(line.substr(5));
            if (line.rfind("kill ", 0) == 0) {
                std::lock_guard<std::mutex> g(verdictLock);
                lastGuardVerdict = line.substr(5);
            }
        }
        if (gone) {
            guardFd = -1;  // the owner of the socket closes it
        }
        if (pings.empty()) return;
        // Every key the server sent before the ping is in our queue after a round trip.
        XSync(dpy, False);
        drainEvents();
        for (const std::string& p : pings) sendGuard("pong " + p + "\n");
    }

    void findDevices() {
        masters.clear();
        xtestDevices.clear();
        int n = 0;
        XIDeviceInfo* info = XIQueryDevice(dpy, XIAllDevices, &n);
        for (int i = 0; i < n; ++i)
            if (info[i].use == XIMasterKeyboard) masters.push_back(info[i].deviceid);
        for (int i = 0; i < n; ++i) {
            std::string name = info[i].name ? info[i].name : "";
            if (info[i].use == XISlaveKeyboard && name.find("XTEST") != std::string::npos) xtestDevices.push_back(info[i].deviceid);
        }
        if (info) XIFreeDeviceInfo(info);
    }

    // A master keyboard added or removed (xinput create-master, a second seat).
    void hierarchyChanged() {
        std::vector<int> before = masters;
        findDevices();
        if (masters == before || released) return;
        {
            // The grabs of a device that is gone fail to let go, harmlessly.
            x11::ErrorTrap trap(dpy);
            releaseAll();
            XSync(dpy, False);
        }
        if (!grabBase()) say("tap: Enter or Esc is held by another program on a new keyboard");
        grabHotkey(true);
        say("tap: keyboards changed, " + std::to_string(masters.size()) + " grabbed");
    }


    void closeDisplay() {
        if (dpy) XCloseDisplay(dpy);
        dpy = nullptr;
    }

    bool install() {
        std::lock_guard<std::mutex> g(installLock);
        if (status == Status::working) return true;
        x11::ignoreProtocolErrors();
        dpy = XOpenDisplay(nullptr);
        if (!dpy) {
            status = Status::noDisplay;
            return false;
        }
        int event = 0, error = 0, major = 2, minor = 2;
        bool xi = XQueryExtension(dpy, "XInputExtension", &xiOpcode, &event, &error) &&
                  XIQueryVersion(dpy, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2));
        int tmajor = 0, tminor = 0;
        if (!xi || !XTestQueryExtension(dpy, &event, &error, &tmajor, &tminor)) {
            closeDisplay();
            status = Status::noExtensions;
            return false;
        }
        root = DefaultRootWindow(dpy);
        // Selected before the first key, so no change of the frontmost window goes unseen.
        netActiveWindow = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        XSelectInput(dpy, root, PropertyChangeMask | SubstructureNotifyMask);
        frontmostKnown = false;
        findDevices();
        layout = readLayout(dpy);
        if (masters.empty() || !grabBase()) {
            releaseAll();
            closeDisplay();
            status = Status::grabsRefused;
            return false;
        }
        EventMask hierarchy(XIAllDevices, {XI_HierarchyChanged});
        XISelectEvents(dpy, root, &hierarchy.mask, 1);
        grabbedHotkey.reset();
        grabHotkey(true);
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            closeDisplay();
            status = Status::notInstalled;
            return false;
        }
        status = Status::working;
        watchdog = std::thread([this] {
            pthread_setname_np(pthread_self(), "zanifa.tapdog");
            guard();
        });
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "zanifa.tap");
            run();
        });
        return true;
    }

    void poke(char c) {
        if (wake[1] >= 0) (void)!write(wake[1], &c, 1);
    }

    void remap() {
        KeyMap::ModifierLayout now = readLayout(dpy);
        if (now == layout) return;
        layout = now;
        if (released) return;
        releaseAll();
        if (!grabBase()) say("tap: Enter or Esc is held by another program after a keyboard change");
        grabHotkey(true);
    }

    void answer(int device, Time time, Verdict v) {
        if (v == Verdict::pass) {
            XIAllowEvents(dpy, device, XIReplayDevice, time);
        } else {
            // Without the ungrab the grab lasts until the key's release, and every key typed
            // meanwhile (our own Ctrl+A included) would come to us instead of the application.
            XIAllowEvents(dpy, device, XIAsyncDevice, time);
            XIUngrabDevice(dpy, device, CurrentTime);
        }
        XFlush(dpy);
    }

    // Asked of the workspace again only when the answer may have changed: the window
    // manager's change of _NET_ACTIVE_WINDOW, or a top-level window mapped, unmapped or gone
    // (the manager may be slow to name the next one). Those events come in on this connection
    // before any key pressed after them, so the answer kept is never older than the key.
    // Without the property nothing is kept.
    Focus frontmost() {
        if (frontmostKnown) return frontmostCache;
        bool followsActiveWindow = false;
        Focus focus = workspace ? workspace->frontmost(&followsActiveWindow) : Focus{};
        frontmostKnown = followsActiveWindow;
        frontmostCache = focus;
        return focus;
    }

    void keyPress(const XIDeviceEvent* e) {
        int keycode = e->detail;
        bool synthetic = std::find(xtestDevices.begin(), xtestDevices.end(), e->sourceid) != xtestDevices.end();
        if (synthetic && ledger && ledger->consume(keycode)) {
            answer(e->deviceid, e->time, Verdict::pass);
            return;
        }
        // A run the decision starts must not post keys before the keyboard is thawed.
        if (ledger) ledger->holdBegins();
        {
            std::lock_guard<std::mutex> g(pendingLock);
            pendingActive = true;
            pendingAnswered = false;
            pendingDevice = e->deviceid;
            pendingTime = e->time;
            pendingDeadline = Clock::now() + std::chrono::milliseconds(watchdogMillis);
        }
        pendingCv.notify_all();
        Mods mods = KeyMap::modsFromX(static_cast<unsigned>(e->mods.effective), layout);
        const Focus focus = frontmost();
        Verdict v = decide ? decide(KeyMap::virtualFromXKeycode(keycode), mods, focus) : Verdict::pass;
        bool mine = false;
        {
            std::lock_guard<std::mutex> g(pendingLock);
            mine = !pendingAnswered;
            pendingAnswered = true;
            pendingActive = false;
        }
        pendingCv.notify_all();
        if (mine) {
            answer(e->deviceid, e->time, v);
            // The server has the answer before the run's keys arrive; nothing runs behind a
            // replayed key.
            if (v != Verdict::pass) XSync(dpy, False);
            if (ledger) ledger->holdEnds();
        } else {
            std::ostringstream s;
            s << "tap: the answer for key " << keycode << " came after the watchdog had let it through";
            say(s.str());
        }
    }

    // Replays a grabbed key left unanswered, so a stalled decision never freezes the keyboard.
    void guard() {
        std::unique_lock<std::mutex> g(pendingLock);
        for (;;) {
            pendingCv.wait(g, [&] { return stopping || (pendingActive && !pendingAnswered); });
            if (stopping) return;
            auto deadline = pendingDeadline;
            if (pendingCv.wait_until(g, deadline, [&] { return stopping || pendingAnswered || pendingDeadline != deadline; }))
                continue;
            pendingAnswered = true;
            int device = pendingDevice;
            Time time = pendingTime;
            g.unlock();
            XIAllowEvents(dpy, device, XIReplayDevice, time);
            XSync(dpy, False);
            if (ledger) ledger->holdEnds();
            say("tap: a key waited 250 ms for its answer and was let through");
            g.lock();
        }
    }

    void drainEvents() {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == PropertyNotify) {
                if (ev.xproperty.atom == netActiveWindow) {
                    frontmostKnown = false;
                    activeChanged = true;
                }
                continue;
            }
            if (ev.type == MapNotify || ev.type == UnmapNotify || ev.type == DestroyNotify ||
                ev.type == ReparentNotify) {
                frontmostKnown = false;
                continue;
            }
            if (ev.type == MappingNotify) {
                XRefreshKeyboardMapping(&ev.xmapping);
                remap();
                continue;
            }
            XGenericEventCookie* cookie = &ev.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != xiOpcode || !XGetEventData(dpy, cookie))
                continue;
            if (cookie->evtype == XI_KeyPress) keyPress(static_cast<XIDeviceEvent*>(cookie->data));
            else if (cookie->evtype == XI_HierarchyChanged) hierarchyChanged();
            XFreeEventData(dpy, cookie);
        }
    }

    // Let go of every grab, or take them again; the caller of release() waits for the first.
    void setReleased(bool value) {
        if (released == value) return;
        released = value;
        if (value) {
            releaseAll();
            XSync(dpy, False);
            sendGuard("keys\n");  // nothing held: nothing to watch
            say("tap: every grab released while the program is stopped");
        } else {
            if (!grabBase()) say("tap: Enter or Esc is held by another program after the stop");
            grabHotkey(true);
            tellGuard();
        }
    }

    void run() {
        bool stop = false;
        while (!stop) {
            drainEvents();
            if (activeChanged) tellActiveWindow();
            pollfd fds[3] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake[0], POLLIN, 0}, {guardFd, POLLIN, 0}};
            if (poll(fds, guardFd >= 0 ? 3 : 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            bool regrab = false;
            if (fds[1].revents) {
                char buf[64];
                ssize_t n;
                while ((n = read(wake[0], buf, sizeof(buf))) > 0)
                    for (ssize_t i = 0; i < n; ++i) {
                        if (buf[i] == wakeStop) stop = true;
                        if (buf[i] == wakeRegrab) regrab = true;
                        if (buf[i] == wakeRelease || buf[i] == wakeGrab) {
                            setReleased(buf[i] == wakeRelease);
                            std::lock_guard<std::mutex> g(releaseLock);
                            releaseDone = releaseAsked;
                            releaseCv.notify_all();
                        }
                    }
            }
            if (guardFd >= 0 && fds[2].revents) {
                drainEvents();  // a key that came with the ping is answered before the round trip
                readGuard();
            }
            if (regrab && !stop && !released) grabHotkey(false);
        }
        releaseAll();
        XSync(dpy, False);
    }

    void shutdown() {
        if (thread.joinable()) {
            poke(wakeStop);
            thread.join();
        }
        {
            std::lock_guard<std::mutex> g(pendingLock);
            stopping = true;
        }
        pendingCv.notify_all();
        if (watchdog.joinable()) watchdog.join();
        for (int fd : wake)
            if (fd >= 0) close(fd);
        closeDisplay();
    }
};

Tap::Tap(Decide decide, std::shared_ptr<Workspace> workspace, std::shared_ptr<KeyLedger> ledger, LogSink log,
         HotkeyProvider hotkey)
    : d_(std::make_unique<Impl>()) {
    d_->decide = std::move(decide);
    d_->workspace = std::move(workspace);
    d_->ledger = std::move(ledger);
    d_->log = std::move(log);
    d_->hotkey = hotkey ? std::move(hotkey) : HotkeyProvider([] { return std::optional<Shortcut>(); });
}

Tap::~Tap() { d_->shutdown(); }

bool Tap::install() { return d_->install(); }

Tap::Status Tap::status() const { return d_->status; }

std::string Tap::reason() const {
    switch (d_->status.load()) {
    case Status::notInstalled:
        return L10n::pick("Keyboard access has not been checked yet.", "Доступ к клавиатуре ещё не проверен.");
    case Status::noDisplay:
        return L10n::pick("No X display: log in to an X11 session.", "Нет X-дисплея: войдите в сеанс X11.");
    case Status::noExtensions:
        return L10n::pick("The X server lacks XInput 2.2 or XTEST.", "В X-сервере нет XInput 2.2 или XTEST.");
    case Status::grabsRefused:
        return L10n::pick("Another program holds the Enter or Esc key.",
                          "Клавиши Enter или Esc заняты другой программой.");
    case Status::working:
        if (d_->taken)
            return L10n::pick("The hotkey is taken by another program: choose another one in the settings.",
                              "Сочетание клавиш занято другой программой: выберите другое в настройках.");
        return {};
    }
    return {};
}

bool Tap::hotkeyTaken() const { return d_->taken; }

void Tap::setHotkeyTakenObserver(std::function<void(bool)> observer) {
    std::lock_guard<std::mutex> g(d_->observerLock);
    d_->takenObserver = std::move(observer);
}

void Tap::setActiveWindowObserver(std::function<void(const Focus&)> observer) {
    std::lock_guard<std::mutex> g(d_->observerLock);
    d_->activeObserver = std::move(observer);
}

void Tap::regrab() { d_->poke(wakeRegrab); }

void Tap::setGuard(int socket) { d_->guardFd = socket; }

std::string Tap::guardVerdict() {
    std::lock_guard<std::mutex> g(verdictLock);
    return lastGuardVerdict;
}

bool Tap::release(std::chrono::milliseconds limit) {
    if (d_->status != Status::working) return true;
    std::unique_lock<std::mutex> g(d_->releaseLock);
    int ticket = ++d_->releaseAsked;
    d_->poke(wakeRelease);
    return d_->releaseCv.wait_for(g, limit, [&] { return d_->releaseDone >= ticket; });
}

void Tap::grabAgain() {
    if (d_->status != Status::working) return;
    {
        std::lock_guard<std::mutex> g(d_->releaseLock);
        ++d_->releaseAsked;
    }
    d_->poke(wakeGrab);
}

}  // namespace zanifa
