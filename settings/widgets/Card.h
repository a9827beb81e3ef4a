#pragma once

#include <QFrame>
#include <QVBoxLayout>

namespace zanifa {

// A rounded box on the control background grouping content on the Overview pane.
class Card : public QFrame {
public:
    explicit Card(double padding, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* content_;
};

}  // namespace zanifa
