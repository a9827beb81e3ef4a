/*
 * Draws a track with a raised plate under the current segment, and turns clicks and arrow keys
 * into a choice. Painting and hit testing share one rectangle calculation, so a click reaches the
 * segment seen under it. The index changes in two ways: the setter is silent, while choose() also
 * emits the signal.
 */
#include "SegmentedControl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "Theme.h"

namespace zanifa {

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent)
    : QWidget(parent), labels_(labels) {
    setFont(Theme::bodyFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

// An index out of range is ignored and the current choice stays.
void SegmentedControl::setCurrentIndex(int index) {
    if (index < 0 || index >= labels_.size() || index == current_) return;
    current_ = index;
    update();
}

QSize SegmentedControl::sizeHint() const {
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString& l : labels_) widest = qMax(widest, fm.horizontalAdvance(l));
    // Segments share one width, so the widest label sets it: labels 30 and 50 wide give 2 * 78 =
    // 156.
    return {static_cast<int>(labels_.size()) * (widest + 28), 26};
}

QSize SegmentedControl::minimumSizeHint() const { return {static_cast<int>(labels_.size()) * 60, 26}; }

QRectF SegmentedControl::segmentRect(int index) const {
    // qMax avoids a division by zero when there are no labels. Four segments in a width of 204 are
    // 50 wide each and start at 2, 52, 102 and 152.
    const qreal w = (width() - 4.0) / qMax<qsizetype>(1, labels_.size());
    return {2 + index * w, 2, w, height() - 4.0};
}

void SegmentedControl::choose(int index) {
    // The range check also stops the arrow keys at both ends, and choosing the current segment
    // again emits nothing.
    if (index < 0 || index >= labels_.size() || index == current_) return;
    current_ = index;
    update();
    emit activated(index);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = QApplication::palette();
    const bool dark = Theme::isDark(pal);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::textAlpha(pal, dark ? 0.1 : 0.06));
    p.drawRoundedRect(QRectF(rect()), 7, 7);
    const QRectF sel = segmentRect(current_);
    // The shadow goes first, slightly lower, so the plate covers all but its bottom edge.
    p.setBrush(QColor(0, 0, 0, dark ? 60 : 30));
    p.drawRoundedRect(sel.translated(0, 0.7), 5.5, 5.5);
    p.setBrush(dark ? QColor(0x63, 0x63, 0x66) : QColor(Qt::white));
    p.drawRoundedRect(sel, 5.5, 5.5);
    p.setFont(font());
    const QFontMetrics fm(font());
    for (int i = 0; i < labels_.size(); ++i) {
        const QRectF r = segmentRect(i);
        // No separator touches the selected plate: with four segments and index 1, only the line
        // before the last is drawn.
        if (i > 0 && i != current_ && i - 1 != current_) {
            p.setPen(QPen(Theme::textAlpha(pal, 0.15), 1));
            p.drawLine(QPointF(r.left(), r.top() + 5), QPointF(r.left(), r.bottom() - 5));
        }
        QColor fg = Theme::primary(pal);
        if (!isEnabled()) fg = Theme::withAlpha(fg, 0.4);
        p.setPen(fg);
        p.drawText(r.adjusted(6, 0, -6, 0), Qt::AlignCenter,
                   fm.elidedText(labels_[i], Qt::ElideRight, qRound(r.width()) - 12));
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    for (int i = 0; i < labels_.size(); ++i)
        if (segmentRect(i).contains(event->position())) choose(i);
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left) choose(current_ - 1);
    else if (event->key() == Qt::Key_Right) choose(current_ + 1);
    else QWidget::keyPressEvent(event);
}

}  // namespace zanifa
