/*
 * Keeps the list of running applications in step with sway's window tree. One connection only
 * receives events and a second one only asks for the tree, because a subscribed connection cannot
 * also take requests. A window opening or closing makes the thread read the whole tree again and
 * publish the result.
 */
#include "SwayRunningApps.h"

#include <algorithm>
#include <sys/eventfd.h>
#include <unistd.h>

#include "SwayIpc.h"

namespace zanifa {

WindowIdentity swayIdentity(const SwayWindow& window) {
    WindowIdentity identity;
    identity.wmClass = window.app.value_or("");
    // A native Wayland window has no instance, so its app id stands in for both.
    identity.wmInstance = window.instance.value_or(identity.wmClass);
    return identity;
}

std::shared_ptr<SwayRunningApps> SwayRunningApps::start(const std::string& socketPath,
                                                        std::shared_ptr<DesktopEntries> entries) {
    std::shared_ptr<SwayRunningApps> apps(new SwayRunningApps());
    apps->entries_ = entries ? std::move(entries) : DesktopEntries::shared();
    apps->events_ = SwayIpc::connect(socketPath);
    apps->queries_ = SwayIpc::connect(socketPath);
    if (!apps->events_ || !apps->queries_) return nullptr;
    std::optional<std::string> reply = apps->events_->request(swayipc::subscribe, R"(["window","shutdown"])");
    if (!reply || reply->find("true") == std::string::npos) return nullptr;
    apps->stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (apps->stopFd_ < 0) return nullptr;
    // After subscribing: a window that opens meanwhile is in the tree or in an event.
    apps->refresh();
    // The thread holds a plain pointer, not a share, so it does not keep the object alive; the
    // destructor joins it before the members go.
    apps->thread_ = std::thread([self = apps.get()] {
        pthread_setname_np(pthread_self(), "zanifa.swayapps");
        self->loop();
    });
    return apps;
}

SwayRunningApps::~SwayRunningApps() {
    // When start() gives up early there is no thread, and perhaps no descriptor, to clean up.
    if (thread_.joinable()) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (stopFd_ >= 0) close(stopFd_);
}

void SwayRunningApps::refresh() {
    std::optional<std::string> tree = queries_->request(swayipc::getTree, {});
    // A failed query leaves the last published list standing.
    if (!tree) return;
    entries_->refresh();
    std::vector<std::string> apps;
    for (const SwayWindow& window : swaytree::windows(*tree)) {
        if (!window.app || window.pid == getpid()) continue;
        std::optional<std::string> id = entries_->resolve(swayIdentity(window));
        // Several windows of one application give one entry, at the place of its first window.
        if (id && std::find(apps.begin(), apps.end(), *id) == apps.end()) apps.push_back(*id);
    }
    publish(std::move(apps));
}

void SwayRunningApps::loop() {
    for (;;) {
        std::optional<swayipc::Frame> frame = events_->receive(-1, stopFd_);
        // A broken connection or the stop descriptor yields no frame and ends the thread.
        if (!frame || frame->type == swayipc::shutdownEvent) return;
        if (frame->type != swayipc::windowEvent) continue;
        const std::string change = swaytree::eventChange(frame->payload);
        if (change == "new" || change == "close") refresh();
    }
}

}  // namespace zanifa
