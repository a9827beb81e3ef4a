/*
 * Maps tones to Theme colours and draws labels in them. The label stores only its tone;
 * paintEvent() compares the resolved colour with the label's own palette and writes it there
 * before QLabel draws.
 */
#include "ToneLabel.h"

#include <QApplication>

#include "Theme.h"

namespace zanifa {

QColor toneColor(Tone tone, const QPalette& p) {
    switch (tone) {
    case Tone::primary: return Theme::primary(p);
    case Tone::secondary: return Theme::secondary(p);
    case Tone::tertiary: return Theme::tertiary(p);
    case Tone::accent: return Theme::accent(p);
    case Tone::red: return Theme::systemRed(p);
    case Tone::green: return Theme::systemGreen(p);
    case Tone::orange: return Theme::systemOrange(p);
    case Tone::white: return Qt::white;
    }
    return Theme::primary(p);
}

ToneLabel::ToneLabel(const QString& text, Tone tone, QWidget* parent) : QLabel(text, parent), tone_(tone) {
    setFont(Theme::bodyFont());
    // Plain text, so markup in the text is shown as written.
    setTextFormat(Qt::PlainText);
}

void ToneLabel::setTone(Tone tone) {
    if (tone_ == tone) return;
    tone_ = tone;
    // A repaint is enough, as paintEvent() works out the colour.
    update();
}

void ToneLabel::setPixelSize(int px, QFont::Weight weight) { setFont(Theme::font(px, weight)); }

void ToneLabel::paintEvent(QPaintEvent* event) {
    const QColor want = toneColor(tone_, QApplication::palette());
    // Setting the palette asks for another paint, so it is done only on a difference; otherwise
    // each paint would bring on the next.
    if (palette().color(QPalette::Active, QPalette::WindowText) != want ||
        palette().color(QPalette::Inactive, QPalette::WindowText) != want) {
        QPalette p = palette();
        p.setColor(QPalette::Active, QPalette::WindowText, want);
        p.setColor(QPalette::Inactive, QPalette::WindowText, want);
        p.setColor(QPalette::Disabled, QPalette::WindowText, Theme::withAlpha(want, 0.5));
        setPalette(p);
    }
    QLabel::paintEvent(event);
}

}  // namespace zanifa
