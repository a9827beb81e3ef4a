#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QPainter;
class QPushButton;
class QWidget;
class QScrollBar;
class QStyle;

namespace zanifa {

// A colour decided at drawing time from the palette in force, so it follows a light/dark switch
// without being made again.
struct DynamicColor {
    QColor light;
    QColor dark;
    QColor resolve(const QPalette& palette) const;
};

DynamicColor dynamicColor(const QColor& light, const QColor& dark);

// The settings window's look: Fusion with the program's own light and dark palettes.
namespace Theme {

// Fusion plus the palette for the desktop's colour scheme; later calls only re-apply the palette.
void install();
// Applies the light or dark palette to the whole application.
void apply(bool dark);
QPalette palette(bool dark);
// The palette for the desktop's colours where it tells them (a KDE colour scheme; the portal's
// accent colour), else ours; `dark` decides where the desktop does not.
QPalette desktopPalette(bool dark);

// The user's choice between following the desktop and a fixed appearance, stored as "appearance".
enum class Appearance { system, light, dark };
Appearance storedAppearance();
const char* rawValue(Appearance a);
// Applies the choice to the whole application (after install()).
void setAppearance(Appearance a);

// A focus ring in the accent colour around `shape`, for widgets that draw themselves.
void drawFocusRing(QPainter& p, const QRectF& shape, qreal radius, const QPalette& palette);
// Widgets with a style sheet keep the palette of the moment they were polished: polishes them
// again, so they follow a change of palette.
void repolish(QWidget* root);
// Fusion with the window's small adjustments (a bullet for hidden key characters).
QStyle* makeStyle();
// A slim scroll bar without arrows for the panes.
void slimScrollBar(QScrollBar* bar);
// The prominent button look: the accent colour with white text.
void makeProminent(QPushButton* button);
// The desktop's preference: the portal's "color-scheme", else the lightness of the platform's window colour.
bool desktopPrefersDark();

bool isDark(const QPalette& palette);

// Named colours of the current palette.
QColor primary(const QPalette& p);
QColor secondary(const QPalette& p);
QColor tertiary(const QPalette& p);
QColor textAlpha(const QPalette& p, double opacity);  // the primary text colour at an opacity
QColor accent(const QPalette& p);
QColor controlBackground(const QPalette& p);
QColor textBackground(const QPalette& p);
QColor windowBackground(const QPalette& p);
QColor sidebarBackground(const QPalette& p);
QColor systemRed(const QPalette& p);
QColor systemGreen(const QPalette& p);
QColor systemOrange(const QPalette& p);
QColor systemBlue(const QPalette& p);
QColor systemPurple(const QPalette& p);
QColor systemGray(const QPalette& p);
QColor withAlpha(QColor c, double opacity);

// Fonts sized in pixels: the window's sizes are in points of a 1x screen.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont bodyFont();      // 13
QFont captionFont();   // 11
QFont headlineFont();  // 13 semibold
QFont title3Font();    // 15 semibold

}  // namespace Theme
}  // namespace zanifa
