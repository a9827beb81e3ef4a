#include "HUDPlacement.h"

#include <algorithm>

namespace zanifa {

QPoint placeHUD(const std::optional<QRect>& caret, QPoint mouse, QSize panel,
                const std::vector<QRect>& screens, const std::optional<QRect>& fallback) {
    // QRect::bottom() is the last row inside; the caret's lower edge is one past it.
    QPoint p = caret ? QPoint(caret->left(), caret->top() + caret->height() + 6)
                     : QPoint(mouse.x() + 14, mouse.y() + 18);
    // A caret near a screen's bottom puts the anchor below it: then the caret's own screen.
    QPoint source = caret ? caret->topLeft() : mouse;
    std::optional<QRect> screen;
    for (QPoint q : {p, source}) {
        for (const QRect& s : screens) {
            if (s.contains(q)) {
                screen = s;
                break;
            }
        }
        if (screen) break;
    }
    if (!screen) screen = fallback;
    if (!screen) return p;
    int x = std::max(p.x(), screen->left());
    x = std::min(x, screen->left() + screen->width() - panel.width());
    int y = std::min(p.y(), screen->top() + screen->height() - panel.height());
    return {x, y};
}

bool caretOnScreen(const QRect& caret, const std::vector<QRect>& screens) {
    QPoint bottomLeft(caret.left(), caret.top() + caret.height());
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QRect& s) { return s.adjusted(-1, -1, 1, 1).contains(bottomLeft); });
}

}  // namespace zanifa
