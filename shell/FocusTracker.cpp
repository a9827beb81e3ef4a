#include "FocusTracker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#ifdef ZANIFA_HAVE_ATSPI
// GLib's headers use the name "signals", which Qt may define as a macro.
#undef signals
#include <atspi/atspi.h>
#include <gio/gio.h>

#include <X11/Xlib.h>

#include "SessionBus.h"
#endif

namespace zanifa {

namespace {

// Whether the tracker has started, and who waits to hear of it.
struct StartNotice {
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> listening;
    std::vector<std::weak_ptr<std::function<void(bool)>>> observers;

    bool wait(double seconds) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::duration<double>(seconds), [&] { return listening.has_value(); });
    }

    void add(std::weak_ptr<std::function<void(bool)>> observer) {
        std::optional<bool> known;
        {
            std::lock_guard<std::mutex> g(m);
            known = listening;
            if (!known) observers.push_back(std::move(observer));
        }
        if (known)
            if (auto f = observer.lock()) (*f)(*known);
    }
    void tell(bool on) {
        std::vector<std::weak_ptr<std::function<void(bool)>>> waiting;
        {
            std::lock_guard<std::mutex> g(m);
            listening = on;
            waiting.swap(observers);
        }
        cv.notify_all();
        for (auto& o : waiting)
            if (auto f = o.lock()) (*f)(on);
    }
};

}  // namespace

#ifdef ZANIFA_HAVE_ATSPI

namespace {

// What a question to the tracker's thread came to; the asker may have stopped waiting.
template <typename T>
struct Answer {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<T> value;
};

bool usableHeight(const AtspiRect* r) { return r && r->height > 0 && r->height < 400; }

// The address libatspi will connect to, found the way it finds it: AT_SPI_BUS_ADDRESS, the
// X root window's AT_SPI_BUS (left behind by a bus that has gone, it is still taken), then the
// session bus's org.a11y.Bus.
std::optional<std::string> accessibilityBusAddress() {
    const char* direct = std::getenv("AT_SPI_BUS_ADDRESS");
    if (direct && *direct) return std::string(direct);

    const char* display = std::getenv("AT_SPI_DISPLAY");
    std::string name = display ? display : "";
    if (!display) {
        const char* d = std::getenv("DISPLAY");
        name = d ? d : "";
        auto colon = name.rfind(':'), dot = name.rfind('.');
        if (colon != std::string::npos && dot != std::string::npos && dot > colon) name.erase(dot);
    }
    if (!name.empty()) {
        if (Display* dpy = XOpenDisplay(name.c_str())) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            std::optional<std::string> found;
            if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "AT_SPI_BUS", False), 0, 4096,
                                   False, AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                data && format == 8 && type != None)
                found = std::string(reinterpret_cast<char*>(data), strnlen(reinterpret_cast<char*>(data), count));
            if (data) XFree(data);
            XCloseDisplay(dpy);
            if (found) return found;
        }
    }

    // Without a configured session bus GIO would start one.
    if (!sessionBusReachable()) return std::nullopt;
    GError* err = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!session) {
        if (err) g_error_free(err);
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
    std::optional<std::string> out;
    if (reply) {
        const gchar* address = nullptr;
        g_variant_get(reply, "(&s)", &address);
        if (address && *address) out = std::string(address);
        g_variant_unref(reply);
    }
    if (err) g_error_free(err);
    g_object_unref(session);
    return out;
}

// libatspi aborts the process when it cannot connect to its bus, so connect once first.
bool accessibilityBusReachable() {
    std::optional<std::string> address = accessibilityBusAddress();
    if (!address || !busAddressUsable(*address)) return false;
    GError* err = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (err) g_error_free(err);
    if (!bus) return false;
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return true;
}

using Deadline = std::chrono::steady_clock::time_point;

bool past(Deadline deadline) { return std::chrono::steady_clock::now() >= deadline; }

// The object with STATE_FOCUSED under `root`, or null; through the Collection interface where
// the application has it, else by a walk of the showing objects that ends at `deadline`.
AtspiAccessible* focusedUnder(AtspiAccessible* root, Deadline deadline) {
    if (AtspiCollection* collection = atspi_accessible_get_collection_iface(root)) {
        GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
        AtspiStateType focusedState = ATSPI_STATE_FOCUSED;
        g_array_append_val(wanted, focusedState);
        AtspiStateSet* states = atspi_state_set_new(wanted);
        g_array_free(wanted, TRUE);
        AtspiMatchRule* rule =
            atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                                 ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
        g_object_unref(states);
        GError* err = nullptr;
        GArray* found =
            atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &err);
        g_object_unref(rule);
        g_object_unref(collection);
        AtspiAccessible* out = nullptr;
        if (found) {
            for (guint i = 0; i < found->len; ++i) {
                auto* a = g_array_index(found, AtspiAccessible*, i);
                if (!out) out = a;
                else g_object_unref(a);
            }
            g_array_free(found, TRUE);
        }
        if (!err) return out;
        g_error_free(err);
        if (out) g_object_unref(out);
    }

    // Bounded by time, not by a count of objects: a large window of a quick application is
    // searched to its end, a hanging one stops the search at the deadline.
    std::vector<AtspiAccessible*> pending{static_cast<AtspiAccessible*>(g_object_ref(root))};
    AtspiAccessible* out = nullptr;
    while (!pending.empty()) {
        AtspiAccessible* a = pending.back();
        pending.pop_back();
        AtspiStateSet* states = out || past(deadline) ? nullptr : atspi_accessible_get_state_set(a);
        if (states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED)) {
            out = static_cast<AtspiAccessible*>(g_object_ref(a));
        } else if (states && (a == root || atspi_state_set_contains(states, ATSPI_STATE_SHOWING))) {
            const gint count = atspi_accessible_get_child_count(a, nullptr);
            for (gint i = count - 1; i >= 0 && !past(deadline); --i)
                if (AtspiAccessible* c = atspi_accessible_get_child_at_index(a, i, nullptr)) pending.push_back(c);
        }
        if (states) g_object_unref(states);
        g_object_unref(a);
    }
    return out;
}

bool hasState(AtspiAccessible* a, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(a);
    if (!states) return false;
    const bool out = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return out;
}

// The focused object in the active window of any application, or null; gives up at `deadline`.
AtspiAccessible* focusedOnDesktop(Deadline deadline) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nullptr;
    AtspiAccessible* out = nullptr;
    const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < apps && !out && !past(deadline); ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app) continue;
        const gint windows = atspi_accessible_get_child_count(app, nullptr);
        for (gint j = 0; j < windows && !out && !past(deadline); ++j) {
            AtspiAccessible* window = atspi_accessible_get_child_at_index(app, j, nullptr);
            if (!window) continue;
            if (hasState(window, ATSPI_STATE_ACTIVE)) out = focusedUnder(window, deadline);
            g_object_unref(window);
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return out;
}

}  // namespace

struct FocusTracker::Impl {
    StartNotice started;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    AtspiEventListener* listener = nullptr;
    // On the tracker's thread only: the object that took the focus last, and whether it has
    // told it lost it since. A grabbed key takes the focus from a GTK window for as long as it is
    // down, so a lost focus still counts where the focused window is the object's process.
    AtspiAccessible* focused = nullptr;
    bool focusLost = false;
    // Focus events seen; a search at start that saw one meanwhile is out of date.
    uint64_t focusEvents = 0;
    // The last object focused is a password field, of `passwordPid` (0 when not known), and
    // whether it has told it lost the focus since; for the tap thread.
    std::atomic<bool> password{false};
    std::atomic<bool> passwordLost{false};
    std::atomic<int> passwordPid{0};
    // The focused object's process, asked for once it matters; on the tracker's thread only.
    std::optional<int> focusedPid;

    int pidOfFocused() {
        if (!focusedPid) {
            GError* err = nullptr;
            focusedPid = static_cast<int>(atspi_accessible_get_process_id(focused, &err));
            if (err) {
                focusedPid = 0;
                g_error_free(err);
            }
        }
        return *focusedPid;
    }
    std::atomic<bool> running{false};

    // Takes a reference on `a`.
    void focus(AtspiAccessible* a) {
        if (focused) g_object_unref(focused);
        focused = a;
        focusLost = false;
        focusedPid.reset();
        const bool secret = atspi_accessible_get_role(a, nullptr) == ATSPI_ROLE_PASSWORD_TEXT;
        passwordPid = secret ? pidOfFocused() : 0;
        passwordLost = false;
        password = secret;
    }

    static void onFocus(AtspiEvent* event, void* self) {
        auto* d = static_cast<Impl*>(self);
        ++d->focusEvents;
        if (!event->source) {
        } else if (event->detail1) {
            d->focus(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
        } else if (event->source == d->focused) {
            d->focusLost = true;
            d->passwordLost = true;
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    // What has the focus already when the tracker starts: no event tells of it.
    void findFocus() {
        const uint64_t seen = focusEvents;
        // A window of some hundred widgets takes the application a good part of a second to
        // tell of one by one, and each hanging application holds the search up for 0.15 s:
        // a few seconds, and the tracker listens from then on.
        AtspiAccessible* found = focusedOnDesktop(std::chrono::steady_clock::now() + std::chrono::seconds(3));
        if (!found) return;
        if (focusEvents == seen) {
            focus(found);
        } else {
            g_object_unref(found);
        }
    }

    void run() {
        g_main_context_push_thread_default(context);
        if (!accessibilityBusReachable()) {
            g_main_context_pop_thread_default(context);
            started.tell(false);
            return;
        }
        // atspi_init() reads the bus in the default context, the Qt thread's, where no AT-SPI
        // event would ever be handled; the main context moves it here, so it comes after.
        atspi_init();
        atspi_set_main_context(context);
        // A hanging application must not hold the answers up for long.
        atspi_set_timeout(150, -1);
        listener = atspi_event_listener_new(onFocus, this, nullptr);
        atspi_event_listener_register(listener, "object:state-changed:focused", nullptr);
        running = true;
        findFocus();
        started.tell(true);
        g_main_loop_run(loop);
        running = false;
        atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
        g_object_unref(listener);
        if (focused) g_object_unref(focused);
        focused = nullptr;
        g_main_context_pop_thread_default(context);
    }

    // Runs `work` on the tracker's thread with the focused object; waits at most `timeout`.
    // With `pid`, only an object of that process counts, and then even after it told it lost
    // the focus; without, only an object that still has it.
    template <typename T>
    std::optional<T> ask(double timeout, std::function<std::optional<T>(AtspiAccessible*)> work,
                         std::optional<int> pid = std::nullopt) {
        if (!running) return std::nullopt;
        auto answer = std::make_shared<Answer<T>>();
        struct Job {
            Impl* d;
            std::shared_ptr<Answer<T>> answer;
            std::function<std::optional<T>(AtspiAccessible*)> work;
            std::optional<int> pid;
        };
        auto* job = new Job{this, answer, std::move(work), pid};
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                auto* j = static_cast<Job*>(p);
                Impl* d = j->d;
                const bool mine = d->focused && (j->pid ? *j->pid == d->pidOfFocused() : !d->focusLost);
                std::optional<T> v;
                if (mine) {
                    // A focus event handled during the work's calls may drop the tracker's reference.
                    auto* a = static_cast<AtspiAccessible*>(g_object_ref(d->focused));
                    v = j->work(a);
                    g_object_unref(a);
                }
                std::lock_guard<std::mutex> g(j->answer->m);
                j->answer->value = std::move(v);
                j->answer->done = true;
                j->answer->cv.notify_all();
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer p) { delete static_cast<Job*>(p); });
        std::unique_lock<std::mutex> g(answer->m);
        answer->cv.wait_for(g, std::chrono::duration<double>(timeout), [&] { return answer->done; });
        if (!answer->done) return std::nullopt;
        return answer->value;
    }
};

FocusTracker::FocusTracker() : d_(std::make_unique<Impl>()) {
    d_->context = g_main_context_new();
    d_->loop = g_main_loop_new(d_->context, FALSE);
    d_->thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "zanifa.atspi");
        d_->run();
    });
}

FocusTracker::~FocusTracker() {
    g_main_context_invoke(
        d_->context, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        d_->loop);
    if (d_->thread.joinable()) d_->thread.join();
    g_main_loop_unref(d_->loop);
    g_main_context_unref(d_->context);
}

bool FocusTracker::available() { return true; }

bool FocusTracker::listening() const { return d_->running; }


bool FocusTracker::passwordFocused(const std::function<std::optional<int>()>& windowPid) const {
    if (!d_->password) return false;
    const std::optional<int> pid = windowPid ? windowPid() : std::nullopt;
    if (!pid) return !d_->passwordLost;
    // A window whose process is unknown may be the field's: a password is never taken for text.
    const int own = d_->passwordPid;
    return *pid <= 0 || own <= 0 || own == *pid;
}

std::optional<bool> FocusTracker::editable(double timeout, std::optional<int> pid) {
    return d_->ask<bool>(
        timeout,
        [](AtspiAccessible* a) -> std::optional<bool> {
            // None when the application did not answer in time.
            AtspiStateSet* states = atspi_accessible_get_state_set(a);
            if (!states) return std::nullopt;
            std::optional<bool> out;
            if (!atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT))
                out = atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
            g_object_unref(states);
            return out;
        },
        pid);
}

std::optional<std::string> FocusTracker::text(double timeout, std::optional<int> pid) {
    return d_->ask<std::string>(timeout, [](AtspiAccessible* a) -> std::optional<std::string> {
        AtspiText* t = atspi_accessible_get_text_iface(a);
        if (!t) return std::nullopt;
        std::optional<std::string> out;
        GError* err = nullptr;
        gint count = atspi_text_get_character_count(t, &err);
        if (!err && count >= 0) {
            gchar* s = atspi_text_get_text(t, 0, count, &err);
            if (!err && s) out = std::string(s);
            g_free(s);
        }
        if (err) g_error_free(err);
        g_object_unref(t);
        return out;
    }, pid);
}

std::optional<QRect> FocusTracker::caretRect(double timeout, bool inWindow, std::optional<int> pid) {
    const AtspiCoordType frame = inWindow ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN;
    return d_->ask<QRect>(timeout, [frame](AtspiAccessible* a) -> std::optional<QRect> {
        AtspiText* t = atspi_accessible_get_text_iface(a);
        if (!t) return std::nullopt;
        std::optional<QRect> out;
        GError* err = nullptr;
        gint caret = atspi_text_get_caret_offset(t, &err);
        if (!err && caret >= 0) {
            AtspiRect* r = atspi_text_get_range_extents(t, caret, caret, frame, nullptr);
            if (usableHeight(r)) out = QRect(r->x, r->y, r->width, r->height);
            if (r) g_free(r);
            if (!out && caret >= 1) {
                // The character before the caret: the caret sits at its right edge.
                AtspiRect* p = atspi_text_get_character_extents(t, caret - 1, frame, nullptr);
                if (usableHeight(p)) out = QRect(p->x + p->width, p->y, 0, p->height);
                if (p) g_free(p);
            }
        }
        if (err) g_error_free(err);
        g_object_unref(t);
        return out;
    }, pid);
}

#else

struct FocusTracker::Impl {
    StartNotice started;
};

FocusTracker::FocusTracker() : d_(std::make_unique<Impl>()) { d_->started.tell(false); }
FocusTracker::~FocusTracker() = default;
bool FocusTracker::available() { return false; }
bool FocusTracker::listening() const { return false; }
bool FocusTracker::passwordFocused(const std::function<std::optional<int>()>&) const { return false; }
std::optional<std::string> FocusTracker::text(double, std::optional<int>) { return std::nullopt; }
std::optional<bool> FocusTracker::editable(double, std::optional<int>) { return std::nullopt; }
std::optional<QRect> FocusTracker::caretRect(double, bool, std::optional<int>) { return std::nullopt; }

#endif

void FocusTracker::whenStarted(std::weak_ptr<std::function<void(bool)>> observer) {
    d_->started.add(std::move(observer));
}

bool FocusTracker::awaitStart(double seconds) { return d_->started.wait(seconds); }

std::shared_ptr<FocusTracker> FocusTracker::shared() {
    // Lives for the whole process: its thread must not be joined during exit.
    static auto* tracker = new std::shared_ptr<FocusTracker>(std::make_shared<FocusTracker>());
    return *tracker;
}

}  // namespace zanifa
