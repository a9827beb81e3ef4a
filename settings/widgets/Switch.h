#pragma once

#include <QAbstractButton>

namespace zanifa {

// An on/off switch. `large` is the header's size, otherwise the small size of list rows.
class Switch : public QAbstractButton {
public:
    explicit Switch(bool large = false, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool large_;
};

}  // namespace zanifa
