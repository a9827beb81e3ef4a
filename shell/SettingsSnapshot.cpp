/*
 * Keeps the settings in memory as an immutable FlowConfig that readers load atomically, while a
 * detached thread does the reading. That thread sleeps in poll() on a pipe, written by the Prefs
 * observer and the destructor, and on an inotify descriptor for the settings folder. A relevant
 * event on either leads to publish(), which stores the new reading and then calls the observer if
 * it differs. The object and the thread share State, and whichever lets go last closes the pipe.
 */
#include "SettingsSnapshot.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "Prefs.h"
#include "ShortcutGate.h"

namespace zanifa {
namespace {

constexpr char wakeStop = 's';
constexpr char wakeRead = 'r';

std::shared_ptr<const FlowConfig> notYetRead() {
    auto c = std::make_shared<FlowConfig>();
    c->enabled = false;
    return c;
}

// A field left out here can change without the observer being called. shortcutPaused is not
// compared, since flowConfig() reads it fresh.
bool sameConfig(const FlowConfig& a, const FlowConfig& b) {
    return a.enabled == b.enabled && a.autoOn == b.autoOn && a.apps == b.apps && a.minWords == b.minWords &&
           a.trigger == b.trigger && a.shortcut.keyCode == b.shortcut.keyCode && a.shortcut.mods == b.shortcut.mods;
}

}  // namespace

struct SettingsSnapshot::State {
    std::atomic<std::shared_ptr<const FlowConfig>> config{notYetRead()};
    std::atomic<bool> loaded{false};
    std::mutex observerLock;
    std::function<void()> observer;
    // Read end, then write end; -1 until start() makes the pipe.
    int wake[2] = {-1, -1};
    int prefsObserver = 0;

    ~State() {
        for (int fd : wake)
            if (fd >= 0) close(fd);
    }

    void poke(char c) {
        if (wake[1] >= 0) (void)!write(wake[1], &c, 1);
    }

    void publish() {
        auto fresh = std::make_shared<const FlowConfig>(Prefs::flowConfig());
        // The first reading counts as a change even if it equals the placeholder.
        bool changed = !loaded || !sameConfig(*config.load(), *fresh);
        config.store(fresh);
        // Set after the store, so whoever sees loaded as true also finds the real reading in
        // config.
        loaded = true;
        if (!changed) return;
        // Held while calling, so once setObserver({}) returns the old observer is never called.
        std::lock_guard<std::mutex> g(observerLock);
        // The mutex is not recursive, so the observer must not call setObserver() itself.
        if (observer) observer();
    }

    // The file is replaced by rename, so its folder is watched, not the file; a folder that
    // does not exist yet is waited for through its parent.
    void run() {
        const std::filesystem::path file(Prefs::filePath());
        const std::string dir = file.parent_path().string(), name = file.filename().string();
        const std::string parent = file.parent_path().parent_path().string();
        // Non-blocking, so the loop that drains the events below ends when none are left.
        int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        int dirWatch = -1, parentWatch = -1;
        auto watch = [&] {
            if (fd < 0) return;
            if (dirWatch < 0)
                dirWatch = inotify_add_watch(fd, dir.c_str(),
                                             IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                                 IN_MOVE_SELF | IN_ATTRIB);
            if (dirWatch < 0 && parentWatch < 0)
                parentWatch = inotify_add_watch(fd, parent.c_str(), IN_CREATE | IN_MOVED_TO);
        };
        // Watching starts before the first reading; a change made between the two would otherwise
        // go unnoticed.
        watch();
        publish();
        for (bool stop = false; !stop;) {
            // Without inotify only the pipe is polled, and in-process writes still trigger a
            // reading.
            pollfd fds[2] = {{wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
            if (poll(fds, fd >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            bool again = false;
            if (fds[0].revents) {
                char buf[64];
                ssize_t n;
                // Draining the pipe folds several wake bytes into one reading: "rrr" publishes
                // once.
                while ((n = ::read(wake[0], buf, sizeof buf)) > 0)
                    for (ssize_t i = 0; i < n; ++i) {
                        if (buf[i] == wakeStop) stop = true;
                        again = true;
                    }
            }
            if (fd >= 0 && fds[1].revents) {
                alignas(inotify_event) char buf[4096];
                ssize_t n;
                while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                    for (char* p = buf; p < buf + n;) {
                        auto* ev = reinterpret_cast<inotify_event*>(p);
                        // Records vary in length, since the padded name follows the header: 16
                        // bytes plus a len of 16 moves on by 32.
                        p += sizeof(inotify_event) + ev->len;
                        if (ev->wd == dirWatch) {
                            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                                // The folder is gone from its place; watch() below tries it again
                                // and otherwise turns to the parent.
                                dirWatch = -1;
                                again = true;
                            } else if (ev->len && name == ev->name) {
                                // Events for other files in the folder are ignored.
                                again = true;
                            }
                        } else if (ev->wd == parentWatch && dirWatch < 0) {
                            again = true;
                        }
                    }
                }
                // Runs before publish(), so a folder that has just appeared is watched before its
                // file is read.
                watch();
            }
            // A stop wins over pending changes, so no last reading is made on the way out.
            if (again && !stop) publish();
        }
        if (fd >= 0) close(fd);
    }
};

SettingsSnapshot::SettingsSnapshot() : s_(std::make_shared<State>()) {}

SettingsSnapshot::~SettingsSnapshot() {
    // Waits for a running observer call to finish, after which none can start.
    setObserver({});
    if (s_->prefsObserver) Prefs::removeObserver(s_->prefsObserver);
    s_->poke(wakeStop);
}

void SettingsSnapshot::start(std::chrono::milliseconds firstRead) {
    if (started_) return;
    started_ = true;
    if (pipe2(s_->wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    std::weak_ptr<State> weak = s_;
    // Registered before the thread starts: a write during its first reading leaves a byte in the
    // pipe and causes another one. The weak pointer keeps Prefs from holding State alive.
    s_->prefsObserver = Prefs::addObserver([weak] {
        if (auto s = weak.lock()) s->poke(wakeRead);
    });
    // Detached: a thread stuck in a read of a blocking file must not hold up the quit.
    std::thread([s = s_] {
        pthread_setname_np(pthread_self(), "zanifa.prefs");
        s->run();
    }).detach();
    auto deadline = std::chrono::steady_clock::now() + firstRead;
    // If the time runs out, start() returns with the placeholder still in force and the thread
    // carries on.
    while (!s_->loaded && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FlowConfig SettingsSnapshot::flowConfig() const {
    // A private copy, so setting the flag leaves the shared reading untouched.
    FlowConfig c = *s_->config.load();
    c.shortcutPaused = ShortcutGate::flag();
    return c;
}

std::shared_ptr<const FlowConfig> SettingsSnapshot::current() const { return s_->config.load(); }

std::optional<Shortcut> SettingsSnapshot::hotkey() const { return s_->config.load()->shortcut; }

bool SettingsSnapshot::loaded() const { return s_->loaded; }

void SettingsSnapshot::setObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> g(s_->observerLock);
    s_->observer = std::move(observer);
}

}  // namespace zanifa
