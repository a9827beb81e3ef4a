#pragma once

#include <QLabel>

namespace zanifa {

enum class Tone { primary, secondary, tertiary, accent, red, green, orange, white };

QColor toneColor(Tone tone, const QPalette& palette);

// A label whose text colour is one of the window's tones, re-resolved whenever it is drawn, so it
// follows a switch between the light and the dark palette.
class ToneLabel : public QLabel {
public:
    explicit ToneLabel(const QString& text = {}, Tone tone = Tone::primary, QWidget* parent = nullptr);
    void setTone(Tone tone);
    Tone tone() const { return tone_; }
    void setPixelSize(int px, QFont::Weight weight = QFont::Normal);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tone tone_;
};

}  // namespace zanifa
