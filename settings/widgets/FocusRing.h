#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace zanifa {

// The keyboard focus made visible for every widget of a window, those that draw themselves
// (switches, segments, steppers, chips) and frameless fields alike: a ring in the accent colour
// around the focused widget, drawn over it by a sibling that ignores the mouse. A widget with
// the property "ownFocusRing" set draws its own (the sidebar's rows).
class FocusRing : public QObject {
public:
    // Follows the focus inside `window`'s window; a child of it.
    explicit FocusRing(QWidget* window);

    // The widget the ring is drawn around, if any.
    QWidget* target() const { return target_; }
    // The ring while it is shown.
    QWidget* ring() const { return ring_ && ring_->isVisible() ? ring_.data() : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* now);
    void place();

    QPointer<QWidget> window_;
    QPointer<QWidget> target_;
    // A sibling of the target, so scrolling and clipping treat it as they treat the target; made
    // again when it went with a parent that was deleted.
    QPointer<QWidget> ring_;
};

}  // namespace zanifa
