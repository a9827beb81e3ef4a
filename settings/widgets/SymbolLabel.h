#pragma once

#include <QWidget>

#include "Symbols.h"
#include "ToneLabel.h"

namespace zanifa {

// A symbol drawn in one of the window's tones, centred in a box of its own width.
class SymbolLabel : public QWidget {
public:
    SymbolLabel(Symbols::Name name, int size, Tone tone, QWidget* parent = nullptr, int boxWidth = 0);
    void setSymbol(Symbols::Name name);
    void setTone(Tone tone);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbols::Name name_;
    int size_;
    Tone tone_;
    int box_;
};

}  // namespace zanifa
