/*
 * A timer moves a step round eight positions, and painting fades each spoke by how far it lies
 * behind that step.
 */
#include "Spinner.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>

#include "Theme.h"

namespace zanifa {

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), size_(size), timer_(new QTimer(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 8;
        update();
    });
}

// Tying the timer to show and hide means a hidden spinner causes no wake-ups.
void Spinner::showEvent(QShowEvent*) { timer_->start(); }
void Spinner::hideEvent(QHideEvent*) { timer_->stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = Theme::primary(QApplication::palette());
    p.translate(width() / 2.0, height() / 2.0);
    const qreal r = size_ / 2.0;
    for (int i = 0; i < 8; ++i) {
        // Adding 8 keeps the remainder from going negative: step 1 and spoke 3 give age 6, an
        // opacity of 0.31.
        const int age = (step_ - i + 8) % 8;
        p.setPen(QPen(Theme::withAlpha(base, 0.85 - age * 0.09), qMax(1.5, size_ / 9.0), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
        p.rotate(45);
    }
}

}  // namespace zanifa
