/*
 * Draws a minus and a plus half side by side and keeps an integer within fixed bounds. Clicks and
 * keys both go through stepBy, which clamps, repaints and emits the signal; setValue clamps and
 * repaints silently, so code can set a value without an echo.
 */
#include "Stepper.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "Theme.h"

namespace zanifa {

// The minimum must not exceed the maximum, since std::clamp is undefined for reversed bounds.
Stepper::Stepper(int minimum, int maximum, QWidget* parent)
    : QWidget(parent), min_(minimum), max_(maximum), value_(minimum) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void Stepper::setValue(int value) {
    value_ = std::clamp(value, min_, max_);
    update();
}

void Stepper::stepBy(int steps) {
    if (!isEnabled()) return;
    // A step too large lands on the bound: 9 plus 5 with a maximum of 10 emits 10 once. At the
    // bound itself nothing is emitted.
    const int next = std::clamp(value_ + steps, min_, max_);
    if (next == value_) return;
    value_ = next;
    update();
    emit valueEdited(value_);
}

void Stepper::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = QApplication::palette();
    const bool dark = Theme::isDark(pal);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::textAlpha(pal, 0.14), 1));
    p.setBrush(dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(Qt::white));
    p.drawRoundedRect(r, 6, 6);
    p.drawLine(QPointF(r.center().x(), r.top() + 4), QPointF(r.center().x(), r.bottom() - 4));
    const qreal cy = r.center().y();
    const qreal lx = r.left() + r.width() / 4, rx = r.left() + 3 * r.width() / 4;
    // A sign fades when its direction is used up or the widget is disabled.
    auto ink = [&](bool active) {
        QColor c = Theme::primary(pal);
        return (active && isEnabled()) ? Theme::withAlpha(c, 0.85) : Theme::withAlpha(c, 0.25);
    };
    p.setPen(QPen(ink(value_ > min_), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(lx - 4, cy), QPointF(lx + 4, cy));
    p.setPen(QPen(ink(value_ < max_), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(rx - 4, cy), QPointF(rx + 4, cy));
    p.drawLine(QPointF(rx, cy - 4), QPointF(rx, cy + 4));
}

void Stepper::mousePressEvent(QMouseEvent* event) {
    // The exact middle counts as plus: at a width of 52, x = 26 steps up.
    stepBy(event->position().x() < width() / 2.0 ? -1 : 1);
}

void Stepper::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Right || event->key() == Qt::Key_Plus) stepBy(1);
    else if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Left || event->key() == Qt::Key_Minus) stepBy(-1);
    else QWidget::keyPressEvent(event);
}

}  // namespace zanifa
