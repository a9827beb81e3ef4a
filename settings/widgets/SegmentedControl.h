#pragma once

#include <QStringList>
#include <QWidget>

namespace zanifa {

// Two or more mutually exclusive segments side by side.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    QStringList labels() const { return labels_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Only for a choice made by the user.
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRectF segmentRect(int index) const;
    void choose(int index);

    QStringList labels_;
    int current_ = 0;
};

}  // namespace zanifa
