/*
 * Gives a checkable button the size and look of a sliding switch; QAbstractButton handles clicks,
 * keys and the checked state, and painting reads that state.
 */
#include "Switch.h"

#include <QApplication>
#include <QPainter>

#include "Theme.h"

namespace zanifa {

Switch::Switch(bool large, QWidget* parent) : QAbstractButton(parent), large_(large) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

QSize Switch::sizeHint() const { return large_ ? QSize(42, 24) : QSize(30, 18); }

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = QApplication::palette();
    const QSize s = sizeHint();
    // The track keeps its natural size and is centred, even if the widget is made larger.
    const QRectF track((width() - s.width()) / 2.0, (height() - s.height()) / 2.0, s.width(), s.height());
    QColor fill = isChecked() ? Theme::accent(pal) : Theme::textAlpha(pal, Theme::isDark(pal) ? 0.22 : 0.12);
    if (!isEnabled()) fill = Theme::withAlpha(fill, 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const qreal r = track.height() / 2;
    p.drawRoundedRect(track, r, r);
    const qreal inset = 2;
    const qreal d = track.height() - 2 * inset;
    // The knob rests 2 from either end: on the large track it is 20 across and starts at 2 when
    // off, 20 when on.
    const qreal x = isChecked() ? track.right() - inset - d : track.left() + inset;
    const QRectF knob(x, track.top() + inset, d, d);
    // The shadow is painted before the knob, so only its lower rim shows.
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(knob.translated(0, 0.6));
    p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(0xe8, 0xe8, 0xe8));
    p.drawEllipse(knob);
}

}  // namespace zanifa
