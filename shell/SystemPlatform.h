#pragma once

#include <memory>

#include "Platform.h"

namespace zanifa {

class FocusTracker;
class Workspace;

// The machine as the engine sees it: secure input from the focused accessible's role (a cached
// value, never a D-Bus call), the focused text only under the "useAXValue" setting, the focused
// window from the workspace, a steady clock.
class SystemPlatform : public Platform {
public:
    // Null tracker: FocusTracker::shared(). Null workspace: the focus is never known.
    explicit SystemPlatform(std::shared_ptr<FocusTracker> tracker = nullptr,
                            std::shared_ptr<Workspace> workspace = nullptr);

    bool secureInput() override;
    // A blank field's text always; other text only under "useAXValue"; 0.15 s at most. Only
    // for an object of the focused window's process (when the window is known).
    std::optional<std::string> axText() override;
    Focus focus() override;
    std::optional<bool> focusEditable() override;
    void sleep(double seconds) override;
    double now() override;

private:
    // The focused window's process; none without a workspace, -1 when it is unknown.
    std::optional<int> focusedPid();

    std::shared_ptr<FocusTracker> tracker_;
    std::shared_ptr<Workspace> workspace_;
};

}  // namespace zanifa
