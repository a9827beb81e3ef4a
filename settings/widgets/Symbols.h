#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace zanifa {

// The symbols the settings panes draw. Each comes from the freedesktop icon theme by its standard
// name when the theme has it (tinted, as symbolic icons are), else from the bundled SVG.
namespace Symbols {

enum class Name {
    bolt, cpu, quote, grid, textCheck, chart, help, chevronRight, keyboard, checkCircle,
    exclaimCircle, eye, eyeSlash, checkmark, warning, clock, search, plusCircle, minusCircle, app,
};

// A pixmap of `size` × `size` device-independent pixels at device pixel ratio `dpr`.
QPixmap pixmap(Name name, int size, const QColor& color, qreal dpr = 1.0);
// The generic application icon, in its own colours.
QPixmap genericApp(int size, qreal dpr = 1.0);
// Zanifa's own icon: the installed theme's, else the bundled one.
QIcon productIcon();
// An icon for buttons and menus, drawn in `color`.
QIcon icon(Name name, const QColor& color, int size = 16);

}  // namespace Symbols
}  // namespace zanifa
