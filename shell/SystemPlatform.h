#pragma once

#include <functional>
#include <memory>

#include "Platform.h"

namespace zanifa {

class FocusTracker;
class Workspace;

// The machine as the engine sees it: secure input from the focused accessible's role (a cached
// value, never a D-Bus call), the focused text only under the "useAXValue" setting, the focused
// window from the workspace (or the compositor), a steady clock.
class SystemPlatform : public Platform {
public:
    // Where the focused window is learnt from when that is not the X workspace.
    struct FocusSource {
        std::function<Focus()> focus;
        // The focused window's process; -1 when it is unknown.
        std::function<int()> pid;
    };

    // Null tracker: FocusTracker::shared(). Null workspace: the focus is never known.
    explicit SystemPlatform(std::shared_ptr<FocusTracker> tracker = nullptr,
                            std::shared_ptr<Workspace> workspace = nullptr);
    SystemPlatform(std::shared_ptr<FocusTracker> tracker, FocusSource source);

    bool secureInput() override;
    // A blank field's text always; other text only under "useAXValue"; 0.15 s at most. Only
    // for an object of the focused window's process (when the window is known).
    std::optional<std::string> axText() override;
    Focus focus() override;
    std::optional<bool> focusEditable() override;
    void sleep(double seconds) override;
    double now() override;

private:
    // The focused window's process; none without a source, -1 when it is unknown.
    std::optional<int> focusedPid();

    std::shared_ptr<FocusTracker> tracker_;
    FocusSource source_;
};

}  // namespace zanifa
