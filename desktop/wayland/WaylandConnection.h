#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct wl_display;
struct wl_compositor;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct zwlr_layer_shell_v1;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace zanifa {

// One client connection to the compositor with its own thread. Every protocol object made on it
// is used only on that thread: callers hand work over with run() or post(). Between tasks the
// thread dispatches the compositor's events, services watched file descriptors and fires timers.
class WaylandConnection {
public:
    // Connects to `display` (a name in XDG_RUNTIME_DIR or an absolute path; WAYLAND_DISPLAY when
    // empty) and binds the globals below. None when no compositor answers.
    static std::unique_ptr<WaylandConnection> open(const std::string& display = {});
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // Runs `task` on the connection's thread and waits for it. False (and `task` not run) once the
    // connection has failed.
    bool run(const std::function<void()>& task);
    // Queues `task` for the connection's thread and returns at once.
    void post(std::function<void()> task);
    // Calls `onReady` on the connection's thread whenever `fd` is ready for `events` (poll flags),
    // or with 0 once `seconds` have passed, until it returns false; then the watch ends and the
    // callback has closed `fd` (a watch still open when the connection ends is closed with it).
    // Connection thread only.
    void watch(int fd, short events, double seconds, std::function<bool(short revents)> onReady);
    // Calls `task` on the connection's thread after `seconds`; cancel() with the id stops it.
    // Connection thread only.
    uint64_t schedule(double seconds, std::function<void()> task);
    void cancel(uint64_t timer);
    // Waits until the compositor has handled every request sent so far and this thread has
    // dispatched every event it sent before answering. Connection thread only.
    bool roundtrip();
    bool failed() const;

    wl_display* display() const { return display_; }
    wl_seat* seat() const { return seat_; }
    uint32_t seatVersion() const { return seatVersion_; }
    // wl_seat capability bits as last announced. Connection thread only.
    uint32_t seatCapabilities() const { return seatCapabilities_; }
    zwlr_data_control_manager_v1* dataControl() const { return dataControl_; }
    uint32_t dataControlVersion() const { return dataControlVersion_; }
    zwp_virtual_keyboard_manager_v1* virtualKeyboard() const { return virtualKeyboard_; }
    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    zwlr_layer_shell_v1* layerShell() const { return layerShell_; }

private:
    explicit WaylandConnection(wl_display* display);
    void loop();
    void wake();
    double untilNextTimer();
    void runDueTimers();
    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, uint32_t name);

    struct Watch {
        int fd;
        short events;
        double due;
        std::function<bool(short)> onReady;
    };
    struct Timer {
        double due;
        std::function<void()> task;
    };

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    uint32_t seatVersion_ = 0;
    uint32_t seatCapabilities_ = 0;
    zwlr_data_control_manager_v1* dataControl_ = nullptr;
    uint32_t dataControlVersion_ = 0;
    zwp_virtual_keyboard_manager_v1* virtualKeyboard_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;

    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    bool failed_ = false;
    std::deque<Watch> watches_;            // connection thread only
    std::map<uint64_t, Timer> timers_;     // connection thread only
    uint64_t nextTimer_ = 1;
    std::thread thread_;
};

}  // namespace zanifa
