/*
 * Runs a Wayland client connection around one poll loop on its own thread. open() binds the
 * globals in two roundtrips before that thread starts; afterwards other threads reach it through a
 * mutex-guarded task queue and an eventfd that ends the poll. Each pass runs the queued tasks and
 * the due timers, then waits for the display, the eventfd and the watched descriptors. A loop that
 * ends by an error sets failed_, and from then on run() and post() drop what they are given.
 */
#include "WaylandConnection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace zanifa {
namespace {

// Steady clock, so setting the system's time neither fires nor delays timers and watches.
double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::open(const std::string& name) {
    wl_display* display = wl_display_connect(name.empty() ? nullptr : name.c_str());
    if (!display) return nullptr;
    std::unique_ptr<WaylandConnection> c(new WaylandConnection(display));
    // libwayland keeps the pointer to the listener and makes no copy, so the listener must outlive
    // this call.
    static const wl_registry_listener listener = {&WaylandConnection::onGlobal,
                                                  &WaylandConnection::onGlobalRemove};
    c->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(c->registry_, &listener, c.get());
    // Globals, then the seat's capabilities.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) return nullptr;
    c->thread_ = std::thread([conn = c.get()] { conn->loop(); });
    return c;
}

WaylandConnection::WaylandConnection(wl_display* display)
    : display_(display), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WaylandConnection::~WaylandConnection() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The loop looks at stopping_ only at the start of a pass, so a sleeping poll has to be ended
    // before the join.
    wake();
    if (thread_.joinable()) thread_.join();
    for (const Watch& w : watches_) close(w.fd);
    if (virtualKeyboard_) zwp_virtual_keyboard_manager_v1_destroy(virtualKeyboard_);
    if (dataControl_) zwlr_data_control_manager_v1_destroy(dataControl_);
    // The protocol has a destroy request only from version 3 on; for an older binding just the
    // client's proxy is freed.
    if (layerShell_ && wl_proxy_get_version(reinterpret_cast<wl_proxy*>(layerShell_)) >= 3)
        zwlr_layer_shell_v1_destroy(layerShell_);
    else if (layerShell_)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell_));
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
    if (wakeFd_ >= 0) close(wakeFd_);
}

void WaylandConnection::onGlobal(void* data, wl_registry* registry, uint32_t name,
                                 const char* interface, uint32_t version) {
    auto* self = static_cast<WaylandConnection*>(data);
    // Binds at the lower of the announced version and ours, as asking for more than was announced
    // is a protocol error: 9 announced and 7 known gives 7, 5 announced gives 5.
    auto bind = [&](const wl_interface* iface, uint32_t ours, uint32_t* bound) {
        *bound = std::min(version, ours);
        return wl_registry_bind(registry, name, iface, *bound);
    };
    uint32_t unused;
    // The first seat: the one the desktop's keyboard and selections belong to.
    if (!std::strcmp(interface, wl_seat_interface.name) && !self->seat_) {
        self->seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 7, &self->seatVersion_));
        static const wl_seat_listener seatListener = {
            [](void* data, wl_seat*, uint32_t caps) {
                static_cast<WaylandConnection*>(data)->seatCapabilities_ = caps;
            },
            [](void*, wl_seat*, const char*) {},
        };
        wl_seat_add_listener(self->seat_, &seatListener, self);
    } else if (!std::strcmp(interface, zwlr_data_control_manager_v1_interface.name)) {
        self->dataControl_ = static_cast<zwlr_data_control_manager_v1*>(
            bind(&zwlr_data_control_manager_v1_interface, 2, &self->dataControlVersion_));
    } else if (!std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name)) {
        self->virtualKeyboard_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            bind(&zwp_virtual_keyboard_manager_v1_interface, 1, &unused));
    } else if (!std::strcmp(interface, wl_compositor_interface.name)) {
        self->compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4, &unused));
    } else if (!std::strcmp(interface, wl_shm_interface.name)) {
        self->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1, &unused));
    } else if (!std::strcmp(interface, zwlr_layer_shell_v1_interface.name)) {
        self->layerShell_ = static_cast<zwlr_layer_shell_v1*>(
            bind(&zwlr_layer_shell_v1_interface, 3, &unused));
    }
}

void WaylandConnection::onGlobalRemove(void*, wl_registry*, uint32_t) {}

bool WaylandConnection::run(const std::function<void()>& task) {
    // Waiting here for a queue that this same thread empties would never end, so a task that calls
    // run() gets the inner task run directly.
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return true;
    }
    bool ran = false;
    bool finished = false;
    std::unique_lock lock(mutex_);
    if (failed_ || stopping_) return false;
    tasks_.push_back([&] {
        task();
        // Locked only after the task, which may therefore call post() or failed() itself: the
        // mutex is not recursive.
        std::lock_guard inner(mutex_);
        ran = finished = true;
        done_.notify_all();
    });
    lock.unlock();
    wake();
    lock.lock();
    done_.wait(lock, [&] { return finished || failed_ || stopping_; });
    return ran;
}

void WaylandConnection::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (failed_ || stopping_) return;
        tasks_.push_back(std::move(task));
    }
    wake();
}

void WaylandConnection::watch(int fd, short events, double seconds,
                              std::function<bool(short)> onReady) {
    // The deadline is fixed here; a descriptor that becomes ready does not extend it.
    watches_.push_back({fd, events, monotonicSeconds() + seconds, std::move(onReady)});
}

uint64_t WaylandConnection::schedule(double seconds, std::function<void()> task) {
    uint64_t id = nextTimer_++;
    timers_[id] = {monotonicSeconds() + seconds, std::move(task)};
    return id;
}

void WaylandConnection::cancel(uint64_t timer) { timers_.erase(timer); }

bool WaylandConnection::roundtrip() { return wl_display_roundtrip(display_) >= 0; }

bool WaylandConnection::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

void WaylandConnection::wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

// Seconds to the earliest deadline of a timer or watch, -1 when there is none. An overdue one
// counts as 0 so that it cannot pass for "none": 2 s late gives 0, not -2.
double WaylandConnection::untilNextTimer() {
    double next = -1;
    double now = monotonicSeconds();
    auto consider = [&](double due) {
        double left = std::max(0.0, due - now);
        if (next < 0 || left < next) next = left;
    };
    for (const auto& [id, t] : timers_) consider(t.due);
    for (const Watch& w : watches_) consider(w.due);
    return next;
}

void WaylandConnection::runDueTimers() {
    double now = monotonicSeconds();
    // The ids are collected first because a task may add or cancel timers, which would disturb a
    // walk over the map. They run in the order they were scheduled, not by deadline.
    std::vector<uint64_t> due;
    for (const auto& [id, t] : timers_)
        if (t.due <= now) due.push_back(id);
    for (uint64_t id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end()) continue;  // cancelled by an earlier timer's task
        // Taken out of the map before it runs, so the task may schedule again or cancel its own
        // id.
        auto task = std::move(it->second.task);
        timers_.erase(it);
        task();
    }
}

void WaylandConnection::loop() {
    // A reader that closes its pipe before it has all our data would raise SIGPIPE, whose default
    // ends the process; blocked on this thread, the write fails with EPIPE instead.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            // Swapped out so that tasks run without the lock. One posted by a running task waits
            // for the next pass, and its wake() makes the coming poll return at once.
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
        runDueTimers();

        while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
        // A successful prepare_read has to be matched by read_events or cancel_read on each path
        // below. The flush sends what the tasks requested before the thread sleeps.
        wl_display_flush(display_);

        std::vector<pollfd> fds = {{wl_display_get_fd(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        size_t watched = watches_.size();
        for (const Watch& w : watches_) fds.push_back({w.fd, w.events, 0});
        double wait = untilNextTimer();
        // Rounded up: 0.4 ms cut to 0 would spin until the timer is due, while 1 ms sleeps past
        // it. A negative timeout waits without limit.
        int timeout = wait < 0 ? -1 : static_cast<int>(std::ceil(wait * 1000));
        int n = poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) {
            wl_display_cancel_read(display_);
            break;
        }
        if (n > 0 && (fds[0].revents & POLLIN)) {
            if (wl_display_read_events(display_) < 0) break;
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0) break;
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            // One read sets the eventfd's counter back to zero, however many wakes it has
            // gathered.
            [[maybe_unused]] ssize_t r = read(wakeFd_, &count, sizeof count);
        }
        // Watches added by the callbacks below start with the next poll.
        std::deque<Watch> kept;
        double now = monotonicSeconds();
        for (size_t i = 0; i < watched; ++i) {
            // A callback may call watch(), which appends to this deque; that leaves references to
            // its elements valid, as a vector would not.
            Watch& w = watches_[i];
            short revents = fds[i + 2].revents;
            // Readiness goes before the deadline. Without it the callback is left alone until the
            // deadline passes, then gets 0. The offset of 2 above skips the display and the
            // eventfd.
            bool keep = revents ? w.onReady(revents) : (w.due > now || w.onReady(0));
            if (keep) kept.push_back(std::move(w));
        }
        for (size_t i = watched; i < watches_.size(); ++i) kept.push_back(std::move(watches_[i]));
        watches_.swap(kept);
        if (wl_display_get_error(display_)) break;
    }
    std::lock_guard lock(mutex_);
    // A requested stop is no failure. Clearing the queue and notifying releases the run() callers
    // whose task was never started, and they return false.
    if (!stopping_) failed_ = true;
    tasks_.clear();
    done_.notify_all();
}

}  // namespace zanifa
