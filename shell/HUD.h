#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QRect>

#include "HUDPresenter.h"

namespace zanifa {

class FocusTracker;

// The message panel: a frameless, non-activating, click-through window near the caret (or the
// mouse), rounded and translucent under a compositor. Make it on the Qt main thread after the
// QApplication; show() and hide() may be called from any thread and return at once.
class HUD : public HUDPresenter {
public:
    // Null tracker: FocusTracker::shared(). `focusedPid`, the focused window's process, finds
    // the caret even while the held key's grab has taken the focus from the field.
    explicit HUD(std::shared_ptr<FocusTracker> tracker = nullptr,
                 std::function<std::optional<int>()> focusedPid = {});
    ~HUD() override;

    void show(const std::string& text, std::optional<double> duration) override;
    void hide() override;

    // For tests, on the main thread: whether the panel is on screen, its text and geometry.
    bool isVisible() const;
    std::string text() const;
    int generation() const;
    QRect frame() const;  // in X screen coordinates

private:
    struct Impl;
    std::shared_ptr<Impl> d_;
};

}  // namespace zanifa
