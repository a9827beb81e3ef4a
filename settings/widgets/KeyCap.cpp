/*
 * Paints the text centred on a rounded, outlined tile whose fixed size follows the text.
 */
#include "KeyCap.h"

#include <QApplication>
#include <QPainter>

#include "Theme.h"

namespace zanifa {

KeyCap::KeyCap(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFont(Theme::font(12, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KeyCap::setText(const QString& text) {
    text_ = text;
    // With a fixed size policy the hint decides the size, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize KeyCap::sizeHint() const {
    const QFontMetrics fm(font());
    // Adds 6 of padding at each side plus 1 for each outline: a text 40 wide makes a cap 54 wide.
    return {fm.horizontalAdvance(text_) + 12 + 2, fm.height() + 4 + 2};
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = QApplication::palette();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::textAlpha(pal, 0.1), 1));
    p.setBrush(Theme::textAlpha(pal, 0.08));
    p.drawRoundedRect(r, 5, 5);
    p.setPen(Theme::primary(pal));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace zanifa
