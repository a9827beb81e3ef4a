/*
 * Listens to the application's focus changes and, when the focused widget belongs to the watched
 * window, lays a ring around it. The ring is created at first need and moves to the new target's
 * parent as the focus moves. An event filter on the target keeps the ring's position and
 * visibility in step.
 */
#include "FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

#include "Theme.h"

namespace zanifa {
namespace {

constexpr int outset = 3;

class RingWidget : public QWidget {
public:
    RingWidget() {
        setObjectName("focusRing");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Theme::drawFocusRing(p, QRectF(rect()).adjusted(outset - 0.5, outset - 0.5, -outset + 0.5, -outset + 0.5), 5,
                             QApplication::palette());
    }
};

}  // namespace

FocusRing::FocusRing(QWidget* window) : QObject(window), window_(window) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

void FocusRing::follow(QWidget* now) {
    if (target_) target_->removeEventFilter(this);
    target_.clear();
    // The window itself and parentless widgets are ruled out, because the ring needs a parent to
    // share with its target.
    const bool ours = now && window_ && now->window() == window_->window() && now != window_->window() &&
                      now->parentWidget() && !now->property("ownFocusRing").toBool();
    if (!ours) {
        if (ring_) ring_->hide();
        return;
    }
    target_ = now;
    if (!ring_) ring_ = new RingWidget;
    // Reparenting hides the ring; place() shows it again.
    ring_->setParent(now->parentWidget());
    target_->installEventFilter(this);
    place();
}

void FocusRing::place() {
    if (!ring_) return;
    if (!target_ || !target_->isVisible()) {
        ring_->hide();
        return;
    }
    // geometry() is in the parent's coordinates, which fit the ring only because both have the
    // same parent.
    ring_->setGeometry(target_->geometry().adjusted(-outset, -outset, outset, outset));
    ring_->show();
    ring_->raise();
    ring_->update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: place(); break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zanifa
