#pragma once

#include <QWidget>

namespace zanifa {

// A key combination drawn like a key cap.
class KeyCap : public QWidget {
public:
    explicit KeyCap(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace zanifa
