#pragma once

#include "ToneLabel.h"

namespace zanifa {

// A one-line label that shortens its text with an ellipsis when it is too narrow.
class ElidedLabel : public ToneLabel {
public:
    explicit ElidedLabel(const QString& text = {}, Tone tone = Tone::primary,
                         Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    QString full_;
    Qt::TextElideMode mode_;
};

}  // namespace zanifa
