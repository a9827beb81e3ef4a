#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QPushButton;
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
