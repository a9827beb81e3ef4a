/*
 * Tells which application owns the frontmost window and which applications have windows in the
 * taskbar, by reading window properties from the X server. Two connections do the work: one
 * answers callers on their own thread under queryLock, the other belongs to a watcher thread that
 * sleeps in poll() and publishes the application list again when the client list changes. Both
 * paths go through knownOf() and share one window cache, guarded by cacheLock. start() launches
 * the watcher; the destructor wakes it through a pipe and joins it. Questions about the frontmost
 * window work without start(), since they open their connection on demand.
 */
#include "Workspace.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "DesktopEntries.h"

// After every Qt header: Xlib defines Status and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "X11Util.h"

namespace zanifa {
namespace {

// Ids this program may be known by; it never lists itself.
bool isSelf(const std::string& id) { return id == "app.zanifa.Zanifa" || id == "zanifa" || id == "Zanifa"; }

// Interned once per connection, so later property reads need no extra round trip for names. False
// as the last argument creates a missing atom, so none of these is None merely because no other
// program has used the name yet.
struct Atoms {
    Atom activeWindow, clientList, wmState, transientFor, gtkAppId, kdeDesktopFile, windowType, typeNormal,
        typeDialog, wmStateProp, skipTaskbar, pid;
    explicit Atoms(Display* d) {
        activeWindow = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        clientList = XInternAtom(d, "_NET_CLIENT_LIST", False);
        wmState = XInternAtom(d, "WM_STATE", False);
        transientFor = XA_WM_TRANSIENT_FOR;
        gtkAppId = XInternAtom(d, "_GTK_APPLICATION_ID", False);
        kdeDesktopFile = XInternAtom(d, "_KDE_NET_WM_DESKTOP_FILE", False);
        windowType = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
        typeNormal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
        typeDialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        wmStateProp = XInternAtom(d, "_NET_WM_STATE", False);
        skipTaskbar = XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False);
        pid = XInternAtom(d, "_NET_WM_PID", False);
    }
};

// One connection and what it knows about windows. Used by one thread at a time.
struct Resolver {
    Display* dpy = nullptr;
    Window root = None;
    std::unique_ptr<Atoms> atoms;

    // Does nothing when already connected, so callers can use it as a check before every question.
    // Error handling is set up first: a window may close between two requests, and Xlib's default
    // handler ends the process on the resulting BadWindow.
    bool open() {
        if (dpy) return true;
        x11::ignoreProtocolErrors();
        dpy = XOpenDisplay(nullptr);
        if (!dpy) return false;
        root = DefaultRootWindow(dpy);
        atoms = std::make_unique<Atoms>(dpy);
        return true;
    }
    // There is no destructor to do this, so the owner must call it. Clearing dpy makes a second
    // call harmless and lets open() connect again, which also renews root and atoms.
    void close() {
        if (dpy) XCloseDisplay(dpy);
        dpy = nullptr;
    }

    // No value means the property is absent or empty; a value of None means the window manager
    // reports that nothing is active. frontmost() falls back to the input focus only in the first
    // case.
    std::optional<Window> activeWindow() {
        auto v = x11::cardinalProperty(dpy, root, atoms->activeWindow, XA_WINDOW);
        if (v.empty()) return std::nullopt;
        return static_cast<Window>(v[0]);
    }

    // Asks for zero bytes, because only existence matters: for a missing property the server
    // reports type None.
    bool hasWMState(Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool ok = XGetWindowProperty(dpy, w, atoms->wmState, 0, 0, False, AnyPropertyType, &type, &format,
                                     &count, &after, &data) == Success &&
                  type != None;
        if (data) XFree(data);
        return ok;
    }

    // Without an EWMH window manager: the input focus, climbed to its managed top-level.
    std::optional<Window> focusTopLevel() {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        if (focus == None || focus == PointerRoot) return std::nullopt;
        // The focus often sits on an inner widget window. The climb ends at the first window with
        // WM_STATE, or at the direct child of the root if none has it; focus on the root itself
        // yields nothing.
        for (Window w = focus; w != None && w != root;) {
            if (hasWMState(w)) return w;
            Window r = None, parent = None, *children = nullptr;
            unsigned n = 0;
            // Fails when the window has gone in the meantime; the answer is then no window.
            if (!XQueryTree(dpy, w, &r, &parent, &children, &n)) break;
            if (children) XFree(children);
            if (parent == root) return w;
            w = parent;
        }
        return std::nullopt;
    }

    // Follows a dialog to the window it belongs to, through several levels if needed. The limit of
    // 8 steps ends loops: with A transient for B and B for A, the walk stops back at A instead of
    // running forever.
    Window mainWindow(Window w) {
        for (int depth = 0; depth < 8; ++depth) {
            auto v = x11::cardinalProperty(dpy, w, atoms->transientFor, XA_WINDOW);
            if (v.empty() || v[0] == None || v[0] == root || v[0] == w) break;
            w = static_cast<Window>(v[0]);
        }
        return w;
    }

    WindowIdentity identity(Window w) {
        WindowIdentity id;
        id.gtkApplicationId = x11::stringProperty(dpy, w, atoms->gtkAppId).value_or("");
        id.kdeDesktopFile = x11::stringProperty(dpy, w, atoms->kdeDesktopFile).value_or("");
        std::tie(id.wmInstance, id.wmClass) = x11::wmClass(dpy, w);
        return id;
    }

    // What taskbars list: normal windows, and dialogs that belong to no other window.
    bool inTaskbar(Window w) {
        auto types = x11::cardinalProperty(dpy, w, atoms->windowType, XA_ATOM);
        // Only the first listed type counts, and a window that states no type is treated as
        // normal.
        if (!types.empty() && types[0] != atoms->typeNormal && types[0] != atoms->typeDialog) return false;
        auto states = x11::cardinalProperty(dpy, w, atoms->wmStateProp, XA_ATOM);
        if (std::find(states.begin(), states.end(), atoms->skipTaskbar) != states.end()) return false;
        return !x11::cardinalProperty(dpy, w, atoms->transientFor, XA_WINDOW).size();
    }

    std::optional<int> pidOf(Window w) {
        auto pid = x11::cardinalProperty(dpy, w, atoms->pid, XA_CARDINAL);
        if (pid.empty() || pid[0] == 0) return std::nullopt;
        return static_cast<int>(pid[0]);
    }
    // A window without a pid compares unequal to any number, so it is not taken for our own.
    bool ownWindow(Window w) { return pidOf(w) == static_cast<int>(getpid()); }
    // Tells a property that exists but is empty from one that is missing; updateRunning() needs
    // the difference when the client list comes back empty.
    bool hasProperty(Window w, Atom property) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool ok = XGetWindowProperty(dpy, w, property, 0, 0, False, AnyPropertyType, &actual, &format, &count,
                                           &after, &data) == Success;
        if (data) XFree(data);
        return ok && actual != None;
    }
};

}  // namespace

struct Workspace::Impl {
    std::shared_ptr<DesktopEntries> entries;

    // What a window was found to be.
    struct Known {
        std::optional<std::string> id;
        bool terminal = false;
    };

    // Guards ids for both threads. It may be taken while queryLock is held, never the other way
    // round, and is not held during X requests or entry lookups.
    std::mutex cacheLock;
    std::map<Window, Known> ids;  // window → what its main window is

    std::mutex queryLock;
    Resolver query;  // for frontmostApp(), on the caller's thread

    std::function<void(std::vector<std::string>)> publish;

    std::thread watcher;
    // Read end, then write end; -1 while not open. One byte written by the destructor ends the
    // watcher's poll().
    int wake[2] = {-1, -1};
    std::atomic<bool> started{false};

    std::optional<Known> cached(Window w) {
        std::lock_guard<std::mutex> g(cacheLock);
        auto it = ids.find(w);
        if (it == ids.end()) return std::nullopt;
        return it->second;
    }

    Known resolve(Resolver& r, Window w) {
        WindowIdentity identity = r.identity(w);
        Known k;
        k.id = entries->resolve(identity);
        k.terminal = entries->isTerminal(k.id, identity);
        return k;
    }

    // Looks for the window, then for its main window, and resolves only if both are unknown. If
    // dialog 7 is transient for window 5 and 5 is cached, 7 takes over that result. The lock is
    // free in between, so two threads may resolve the same window at once; that costs time but
    // leaves the cache usable.
    Known knownOf(Resolver& r, Window w) {
        if (auto k = cached(w)) return *k;
        Window main = r.mainWindow(w);
        std::optional<Known> k = main != w ? cached(main) : std::nullopt;
        if (!k) k = resolve(r, main);
        std::lock_guard<std::mutex> g(cacheLock);
        // Bounds the cache between client list updates. Dropping everything loses no facts, as
        // windows are resolved again when next asked about.
        if (ids.size() > 4096) ids.clear();
        ids[w] = *k;
        if (main != w && !ids.count(main)) ids[main] = *k;
        return *k;
    }
    std::optional<std::string> idOf(Resolver& r, Window w) { return knownOf(r, w).id; }

    void updateRunning(Resolver& r) {
        entries->refresh();
        auto clients = x11::cardinalProperty(r.dpy, r.root, r.atoms->clientList, XA_WINDOW);
        std::vector<std::string> apps;
        std::map<Window, Known> keep;
        for (unsigned long c : clients) {
            Window w = static_cast<Window>(c);
            const Known known = knownOf(r, w);
            const std::optional<std::string>& id = known.id;
            {
                std::lock_guard<std::mutex> g(cacheLock);
                keep[w] = known;
            }
            // The tests on the id come first because they need no round trip to the server.
            // Windows skipped here are already in keep, so they stay cached.
            if (!id || isSelf(*id) || r.ownWindow(w) || !r.inTaskbar(w)) continue;
            // One entry per application, at the place of its first window: windows of A, B, A give
            // A, B.
            if (std::find(apps.begin(), apps.end(), *id) == apps.end()) apps.push_back(*id);
        }
        {
            // Forget windows that are gone, so a reused window id is resolved afresh; the last
            // window closing empties the list (a window manager that lists nothing yet has none).
            std::lock_guard<std::mutex> g(cacheLock);
            if (!clients.empty() || r.hasProperty(r.root, r.atoms->clientList)) ids = std::move(keep);
        }
        // Called on the watcher thread after cacheLock is released, so a receiver that asks about
        // windows does not block on it.
        publish(std::move(apps));
    }

    void watch(Resolver r) {
        // Must precede the first read of the list: a change that falls between the two then
        // arrives as an event instead of being missed.
        XSelectInput(r.dpy, r.root, PropertyChangeMask);
        updateRunning(r);
        XFlush(r.dpy);
        pollfd fds[2] = {{ConnectionNumber(r.dpy), POLLIN, 0}, {wake[0], POLLIN, 0}};
        for (;;) {
            bool clientsChanged = false;
            // Drains the whole queue before acting, so ten client list changes in a burst cost one
            // update.
            while (XPending(r.dpy)) {
                XEvent ev;
                XNextEvent(r.dpy, &ev);
                if (ev.type == PropertyNotify && ev.xproperty.atom == r.atoms->clientList) clientsChanged = true;
            }
            if (clientsChanged) updateRunning(r);
            // updateRunning's round trips may have queued events the socket no longer shows.
            if (XPending(r.dpy)) continue;
            // A signal interrupting the wait just leads to another round; other failures end the
            // thread.
            if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents) break;
        }
        r.close();
    }
};

Workspace::Workspace(std::shared_ptr<DesktopEntries> entries) : d_(std::make_unique<Impl>()) {
    d_->entries = entries ? std::move(entries) : DesktopEntries::shared();
    // Capturing this is sound because the destructor joins the watcher, the thread that calls
    // publish, before the object goes away.
    d_->publish = [this](std::vector<std::string> apps) { RunningApps::publish(std::move(apps)); };
}

Workspace::~Workspace() {
    // Not joinable if start() never succeeded. The pipe is closed only after the join, since the
    // watcher polls its read end until then.
    if (d_->watcher.joinable()) {
        char c = 1;
        (void)!write(d_->wake[1], &c, 1);
        d_->watcher.join();
    }
    for (int fd : d_->wake)
        if (fd >= 0) close(fd);
    d_->query.close();
}

bool Workspace::start() {
    if (d_->started) return true;
    Resolver r;
    if (!r.open()) return false;
    {
        // Connected now, so the tap thread's first question costs no connection setup.
        std::lock_guard<std::mutex> g(d_->queryLock);
        // A failure here is not fatal: frontmost() and windowPid() try to open the connection
        // again.
        d_->query.open();
    }
    if (pipe2(d_->wake, O_CLOEXEC) != 0) {
        r.close();
        return false;
    }
    d_->started = true;
    // Moving a Resolver copies the raw display pointer, so from here on only the thread's copy may
    // use or close that connection.
    d_->watcher = std::thread([this, r = std::move(r)]() mutable {
        pthread_setname_np(pthread_self(), "zanifa.wspace");
        d_->watch(std::move(r));
    });
    return true;
}

std::optional<std::string> Workspace::frontmostApp(bool* followsActiveWindow) {
    return frontmost(followsActiveWindow).app;
}

Focus Workspace::frontmost(bool* followsActiveWindow) {
    if (followsActiveWindow) *followsActiveWindow = false;
    std::lock_guard<std::mutex> g(d_->queryLock);
    Resolver& r = d_->query;
    if (!r.open()) return {};
    auto w = r.activeWindow();
    // Set even if the active window is None, because the window manager does maintain the
    // property; the early returns otherwise leave it false.
    if (w && followsActiveWindow) *followsActiveWindow = true;
    if (!w) w = r.focusTopLevel();
    if (!w || *w == None) return {};
    const Impl::Known known = d_->knownOf(r, *w);
    Focus f;
    // The window that really is in front, possibly a dialog, whereas app and terminal describe its
    // main window.
    f.window = *w;
    f.app = known.id;
    f.terminal = known.terminal;
    return f;
}

std::optional<int> Workspace::windowPid(uint64_t window) {
    std::lock_guard<std::mutex> g(d_->queryLock);
    Resolver& r = d_->query;
    if (!window || !r.open()) return std::nullopt;
    // Read afresh: the id of a window that has gone may already name another program's.
    return r.pidOf(static_cast<Window>(window));
}

WindowSource Workspace::windows(std::shared_ptr<Workspace> workspace) {
    // Both functions share ownership, so the workspace lives at least as long as the returned
    // source.
    return {[workspace] { return workspace->frontmost(); },
            [workspace](uint64_t window) { return workspace->windowPid(window); }};
}

}  // namespace zanifa
