/*
 * Keeps the full text apart from the shown one and shortens it afresh whenever the text, the size
 * or the font changes.
 */
#include "ElidedLabel.h"

#include <QEvent>

namespace zanifa {

ElidedLabel::ElidedLabel(const QString& text, Tone tone, Qt::TextElideMode mode, QWidget* parent)
    : ToneLabel(text, tone, parent), full_(text), mode_(mode) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setToolTip({});
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    elide();
    updateGeometry();
}

// Measures the full text, not the shown one; otherwise a shortened label would ask for its
// shortened width and not grow back.
QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(full_) + 2, fm.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return {qMin(fm.horizontalAdvance(full_) + 2, fm.horizontalAdvance(QStringLiteral("xxxxxx…"))), fm.height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    ToneLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    ToneLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, mode_, qMax(0, width()));
    if (shown != text()) setText(shown);
    // The tooltip offers the full text only while something is cut off.
    setToolTip(shown == full_ ? QString() : full_);
}

}  // namespace zanifa
