#pragma once

#include <optional>
#include <string>

namespace zanifa {

// The message panel near the caret. May be called from the engine's queue; implementations
// move the work to the interface thread themselves and return at once.
class HUDPresenter {
public:
    virtual ~HUDPresenter() = default;
    // Shows the text for `duration` seconds, or until replaced or hidden when none.
    virtual void show(const std::string& text, std::optional<double> duration) = 0;
    virtual void hide() = 0;
};

}  // namespace zanifa
