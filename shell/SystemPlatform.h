#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Platform.h"

namespace zanifa {

class FocusTracker;

// The desktop backend's view of the windows; both answer at once, on any thread.
struct WindowSource {
    std::function<Focus()> frontmost;
    // The process that owns a window, or none.
    std::function<std::optional<int>(uint64_t window)> windowPid;
};

// The machine as the engine sees it: secure input from the focused accessible's role (a cached
// value, never a D-Bus call), the focused text only under the "useAXValue" setting, the focused
// window from the desktop backend, a steady clock.
class SystemPlatform : public Platform {
public:
    // Null tracker: FocusTracker::shared(). No window source: the focus is never known.
    explicit SystemPlatform(std::shared_ptr<FocusTracker> tracker = nullptr, WindowSource windows = {});

    // A password field has the focus in the focused window's process, or had it until a key
    // grab took it (the window source is asked only while a password field was focused last).
    bool secureInput() override;
    // A blank field's text always; other text only under "useAXValue"; 0.15 s at most. Only
    // for an object of the focused window's process (when the window is known).
    std::optional<std::string> axText() override;
    Focus focus() override;
    std::optional<bool> focusEditable() override;
    void sleep(double seconds) override;
    double now() override;

    // The focused window's process; none without a window source, -1 when it is unknown.
    std::optional<int> focusedPid();

private:

    std::shared_ptr<FocusTracker> tracker_;
    WindowSource windows_;
};

}  // namespace zanifa
