#pragma once

#include <QWidget>

namespace zanifa {

// A minus/plus pair that steps an integer between its bounds.
class Stepper : public QWidget {
    Q_OBJECT
public:
    Stepper(int minimum, int maximum, QWidget* parent = nullptr);
    int value() const { return value_; }
    void setValue(int value);
    // One step as the user's click does it; stops at the bounds.
    void stepBy(int steps);
    QSize sizeHint() const override { return {52, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void valueEdited(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int min_, max_, value_;
};

}  // namespace zanifa
