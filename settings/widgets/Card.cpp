/*
 * A frame that paints a rounded, thinly outlined panel behind a vertical layout, with its padding
 * rounded to whole pixels.
 */
#include "Card.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include "Theme.h"

namespace zanifa {

Card::Card(double padding, QWidget* parent) : QFrame(parent), content_(new QVBoxLayout(this)) {
    const int pad = qRound(padding);
    content_->setContentsMargins(pad, pad, pad, pad);
    content_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = QApplication::palette();
    // Half a pixel inwards, the one-pixel outline falls on whole pixels and stays inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::textAlpha(pal, 0.08), 1));
    p.setBrush(Theme::controlBackground(pal));
    p.drawRoundedRect(r, 12, 12);
}

}  // namespace zanifa
