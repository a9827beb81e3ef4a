#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zanifa {

// The applications that have windows now, by the ids the focus names them with (the desktop-entry
// id, else the window's app id or X11 class), and word when that list changes. A desktop keeps
// it current with publish(); readers may be on any thread.
class RunningApps {
public:
    virtual ~RunningApps() = default;

    // Without duplicates and without this program, in the desktop's order.
    std::vector<std::string> runningApps() const;
    // Called on the publishing thread when the list changed (queue to your own thread). Returns
    // an id for removeObserver.
    int addObserver(std::function<void()> observer);
    void removeObserver(int id);

protected:
    // Takes the list as it is now; the observers are told when it differs from the last one.
    void publish(std::vector<std::string> apps);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> apps_;
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;
};

}  // namespace zanifa
