#pragma once

#include <cstdint>

#include <QWidget>

namespace zanifa {

// A response time: a clock and "N ms" on a capsule; keeps its natural size.
class MsBadge : public QWidget {
public:
    explicit MsBadge(int64_t ms = 0, QWidget* parent = nullptr);
    void setMs(int64_t ms);
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int64_t ms_;
};

}  // namespace zanifa
