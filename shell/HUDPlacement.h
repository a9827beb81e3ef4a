#pragma once

#include <optional>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

namespace zanifa {

// Where the HUD panel's top-left corner goes, in X screen coordinates (y grows downwards):
// 6 px below the caret rectangle's bottom at its left edge, or 14 px right of and 18 px below
// the mouse. Clamped into the available geometry of the first screen holding that point (else
// the one holding the caret or the mouse, else `fallback`): left edge, then right edge, then
// bottom edge; the top is not clamped.
QPoint placeHUD(const std::optional<QRect>& caret, QPoint mouse, QSize panel,
                const std::vector<QRect>& screens, const std::optional<QRect>& fallback);

// A caret rectangle counts only when its bottom-left corner lies in some screen (grown by 1 px).
bool caretOnScreen(const QRect& caret, const std::vector<QRect>& screens);

}  // namespace zanifa
