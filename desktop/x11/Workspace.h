#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Focus.h"
#include "RunningApps.h"
#include "SystemPlatform.h"

namespace zanifa {

class DesktopEntries;

// The X desktop's applications: the frontmost one and the running ones, by desktop-entry id
// (WM_CLASS class when no entry matches). Watches the root window on a thread of its own, which
// publishes the applications with normal taskbar windows in the window manager's order.
class Workspace : public RunningApps {
public:
    // Null entries: DesktopEntries::shared().
    explicit Workspace(std::shared_ptr<DesktopEntries> entries = nullptr);
    ~Workspace() override;

    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Opens $DISPLAY and starts watching; false without a display. Idempotent.
    bool start();

    // The frontmost application's id, or none. Answers from the cache, or with at most a
    // round trip or two on a window it has not seen: safe for the tap thread.
    // `followsActiveWindow`, when given, tells whether the answer came from the window
    // manager's _NET_ACTIVE_WINDOW (whose changes a root PropertyNotify announces).
    std::optional<std::string> frontmostApp(bool* followsActiveWindow = nullptr);
    // The same with the frontmost top-level window's id (0 when there is none) and whether it
    // is a terminal emulator.
    Focus frontmost(bool* followsActiveWindow = nullptr);
    // The process that owns a window (_NET_WM_PID), or none.
    std::optional<int> windowPid(uint64_t window);
    // The frontmost window and its process, for the platform; keeps the workspace alive.
    static WindowSource windows(std::shared_ptr<Workspace> workspace);
private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace zanifa
