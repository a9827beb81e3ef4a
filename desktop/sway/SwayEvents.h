#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "SwayTree.h"

namespace zanifa {

class SwayIpc;

// sway's binding and window events on a connection and thread of their own, never on the path
// of a key decision: focused() answers from memory.
class SwayEvents {
public:
    struct Handlers {
        std::function<void(const SwayBinding&)> binding;  // our own bindings only
        std::function<void(const std::optional<SwayWindow>&)> focus;  // focus moved
        std::function<void()> lost;                       // sway went away
        std::function<void(uint32_t)> layout;             // a keyboard's active layout changed
    };
    // None when sway does not answer at `socketPath`. Handlers run on the events thread.
    static std::unique_ptr<SwayEvents> start(const std::string& socketPath, Handlers handlers);
    ~SwayEvents();

    // The focused window as the last event (or the tree at start) told; none on an empty
    // workspace.
    std::optional<SwayWindow> focused() const;

private:
    SwayEvents() = default;
    void loop();
    void refreshFromTree();
    void setFocus(std::optional<SwayWindow> window);

    Handlers handlers_;
    std::unique_ptr<SwayIpc> events_;
    std::unique_ptr<SwayIpc> queries_;
    int stopFd_ = -1;
    mutable std::mutex mutex_;
    std::optional<SwayWindow> focused_;
    std::thread thread_;
};

}  // namespace zanifa
