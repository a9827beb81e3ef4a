/*
 * Keeps the current list of applications under a mutex and tells observers when a published list
 * differs from it, a changed order included.
 */
#include "RunningApps.h"

namespace zanifa {

std::vector<std::string> RunningApps::runningApps() const {
    std::lock_guard lock(mutex_);
    return apps_;
}

int RunningApps::addObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    int id = nextObserver_++;
    observers_[id] = std::move(observer);
    return id;
}

void RunningApps::removeObserver(int id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

void RunningApps::publish(std::vector<std::string> apps) {
    std::vector<std::function<void()>> notify;
    {
        std::lock_guard lock(mutex_);
        if (apps == apps_) return;
        apps_ = std::move(apps);
        // Callbacks are copied and run after unlocking, so an observer may call back into this
        // object without a deadlock.
        for (auto& [id, f] : observers_) notify.push_back(f);
    }
    for (auto& f : notify) f();
}

}  // namespace zanifa
