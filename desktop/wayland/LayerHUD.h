#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QRect>

#include "HUDPresenter.h"

namespace zanifa {

class FocusTracker;
class WaylandConnection;

// The HUD panel drawn with QPainter onto a layer-shell overlay: near the caret when
// accessibility tells where it is in the window, else at the window's bottom centre.
namespace LayerHUD {

// Where the panel goes, asked on a thread of the HUD's own for each message, in the
// compositor's coordinates: the output the overlay shows on, and the focused window.
struct Place {
    std::function<std::optional<QRect>()> output;
    std::function<std::optional<QRect>()> window;
};

// None when the compositor has no layer shell. The HUD keeps `keepAlive`, which owns
// `connection`, for as long as it lives.
std::shared_ptr<HUDPresenter> create(WaylandConnection& connection, std::shared_ptr<void> keepAlive,
                                     std::shared_ptr<FocusTracker> tracker, Place place);

}  // namespace LayerHUD
}  // namespace zanifa
