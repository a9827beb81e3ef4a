#pragma once

#include <QWidget>

class QTimer;

namespace zanifa {

// A small indeterminate progress indicator; turns while it is visible.
class Spinner : public QWidget {
public:
    explicit Spinner(int size = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int step_ = 0;
    QTimer* timer_;
};

}  // namespace zanifa
