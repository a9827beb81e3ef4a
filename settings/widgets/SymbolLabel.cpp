/*
 * Paints one symbol, taking its colour from the tone at each paint, so a palette switch needs no
 * new setTone() call.
 */
#include "SymbolLabel.h"

#include <QApplication>
#include <QPainter>

namespace zanifa {

// The box is at least as wide as the symbol: size 16 with boxWidth 0 gives 16, with boxWidth 24
// gives 24.
SymbolLabel::SymbolLabel(Symbols::Name name, int size, Tone tone, QWidget* parent, int boxWidth)
    : QWidget(parent), name_(name), size_(size), tone_(tone), box_(qMax(boxWidth, size)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolLabel::setSymbol(Symbols::Name name) {
    name_ = name;
    update();
}

void SymbolLabel::setTone(Tone tone) {
    tone_ = tone;
    update();
}

QSize SymbolLabel::sizeHint() const { return {box_, size_}; }

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor c = toneColor(tone_, QApplication::palette());
    p.drawPixmap((width() - size_) / 2, (height() - size_) / 2,
                 Symbols::pixmap(name_, size_, c, devicePixelRatioF()));
}

}  // namespace zanifa
