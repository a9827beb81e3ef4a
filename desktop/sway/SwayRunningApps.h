#pragma once

#include <memory>
#include <string>
#include <thread>

#include "DesktopEntries.h"
#include "RunningApps.h"
#include "SwayTree.h"

namespace zanifa {

class SwayIpc;

// What a sway window tells of its program, for DesktopEntries: its app id, or an XWayland
// window's X11 class and instance.
WindowIdentity swayIdentity(const SwayWindow& window);

// The applications with windows in sway: its tree, read again whenever a window opens or closes,
// on a connection and thread of their own (independent of any backend, which it may outlive).
class SwayRunningApps : public RunningApps {
public:
    // None when sway does not answer at `socketPath`. Null entries: DesktopEntries::shared().
    static std::shared_ptr<SwayRunningApps> start(const std::string& socketPath,
                                                  std::shared_ptr<DesktopEntries> entries = nullptr);
    ~SwayRunningApps() override;

private:
    SwayRunningApps() = default;
    void loop();
    void refresh();

    std::shared_ptr<DesktopEntries> entries_;
    std::unique_ptr<SwayIpc> events_;
    std::unique_ptr<SwayIpc> queries_;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace zanifa
