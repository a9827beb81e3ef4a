/*
 * Shows a short message in a small floating panel near the text caret, or near the mouse when no
 * caret is found. show() and hide() only post their work to the Qt event loop, where the panel is
 * created, filled, placed and hidden. The posted calls hold Impl weakly, so they do nothing once
 * the HUD is gone. Each show and each hide raises a generation number, by which an expiry timer
 * knows whether its message is still the current one.
 */
#include "HUD.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "FocusTracker.h"
#include "HUDPlacement.h"

// After every Qt header: Xlib defines Status and Bool as macros.
#include <X11/Xlib.h>

namespace zanifa {
namespace {

constexpr int radius = 6;

// A compositing manager owns the _NET_WM_CM_S<n> selection of its screen; a Wayland compositor
// always composites.
bool compositorRuns() {
    if (QGuiApplication::platformName() == QLatin1String("wayland")) return true;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* dpy = x11 ? x11->display() : nullptr;
    // With no X display to ask, the panel takes the opaque form with a shape mask.
    if (!dpy) return false;
    std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    Atom atom = XInternAtom(dpy, name.c_str(), False);
    return XGetSelectionOwner(dpy, atom) != None;
}

class Panel : public QWidget {
public:
    Panel()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Decided once per panel. Painting and masking both follow this flag, so the corners are
        // cut in exactly one of the two ways.
        translucent_ = compositorRuns();
        if (translucent_) setAttribute(Qt::WA_TranslucentBackground);
        label = new QLabel(this);
        QFont font = label->font();
        font.setPointSizeF(13);
        label->setFont(font);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        // Plain text keeps QLabel from guessing the format, so a message holding "<b>" is shown as
        // typed.
        label->setTextFormat(Qt::PlainText);
        resize(100, 22);
    }

    QLabel* label = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Window);
        if (translucent_) fill.setAlphaF(0.96);
        QColor border = palette().color(QPalette::Mid);
        p.setPen(QPen(border, 0.5));
        p.setBrush(fill);
        // The inset is half the 0.5 pen width, so the outline is not clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
    }

    void resizeEvent(QResizeEvent*) override {
        // Without a compositor the corners are cut by a shape mask instead of alpha.
        if (translucent_) return;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    bool translucent_ = false;
};

}  // namespace

struct HUD::Impl {
    std::shared_ptr<FocusTracker> tracker;
    std::function<std::optional<int>()> focusedPid;
    // Becomes null by itself if the panel is destroyed; showMain() then makes a new one.
    QPointer<Panel> panel;
    int gen = 0;

    void showMain(const QString& text, std::optional<double> duration, const std::weak_ptr<Impl>& self) {
        if (!panel) panel = new Panel;
        int mine = ++gen;
        panel->label->setText(text);
        // The title carries the message too, for screen readers and window lists.
        panel->setWindowTitle(text);
        panel->label->adjustSize();
        // Padding of 10 px at each side and 5 px above and below: an 80x16 label gives a 100x26
        // panel.
        QSize size(panel->label->width() + 20, panel->label->height() + 10);
        panel->label->move(10, 5);
        panel->resize(size);

        std::vector<QRect> frames, available;
        for (QScreen* s : QGuiApplication::screens()) {
            frames.push_back(s->geometry());
            available.push_back(s->availableGeometry());
        }
        // An empty std::function throws when called, hence the test before asking for the process.
        std::optional<QRect> caret =
            tracker->caretRect(0.15, false, focusedPid ? focusedPid() : std::nullopt);
        // A caret outside the screens is dropped here, so that placeHUD() falls back to the mouse.
        if (caret && !caretOnScreen(*caret, frames)) caret.reset();
        QPoint mouse = QCursor::pos();
        std::optional<QRect> fallback;
        if (QScreen* s = QGuiApplication::screenAt(mouse)) fallback = s->availableGeometry();
        else if (QScreen* s = QGuiApplication::primaryScreen()) fallback = s->availableGeometry();
        // With a caret at (200, 300), 18 px high, the panel goes to (200, 324).
        panel->move(placeHUD(caret, mouse, size, available, fallback));
        panel->show();
        panel->raise();

        if (duration) {
            int ms = static_cast<int>(*duration * 1000);
            // A negative duration becomes 0 and expires on the next turn of the event loop. The
            // panel is the timer's context, so the timer is dropped if the panel is destroyed
            // first.
            QTimer::singleShot(std::max(ms, 0), panel, [self, mine] {
                auto d = self.lock();
                // If message 1 is replaced by message 2 before it expires, its timer finds gen at
                // 2 and leaves the newer message up.
                if (d && d->gen == mine && d->panel) d->panel->hide();
            });
        }
    }
};

HUD::HUD(std::shared_ptr<FocusTracker> tracker, std::function<std::optional<int>()> focusedPid)
    : d_(std::make_shared<Impl>()) {
    d_->tracker = tracker ? std::move(tracker) : FocusTracker::shared();
    d_->focusedPid = std::move(focusedPid);
}

HUD::~HUD() {
    // The panel has no parent, so nothing else would delete it.
    if (d_->panel) d_->panel->deleteLater();
}

void HUD::show(const std::string& text, std::optional<double> duration) {
    std::weak_ptr<Impl> weak = d_;
    QString qtext = QString::fromStdString(text);
    // Queued even when called on the main thread: isVisible() and text() keep their old answers
    // until the event loop runs.
    QMetaObject::invokeMethod(
        qApp,
        [weak, qtext, duration] {
            if (auto d = weak.lock()) d->showMain(qtext, duration, weak);
        },
        Qt::QueuedConnection);
}

void HUD::hide() {
    std::weak_ptr<Impl> weak = d_;
    QMetaObject::invokeMethod(
        qApp,
        [weak] {
            auto d = weak.lock();
            if (!d) return;
            ++d->gen;
            if (d->panel) d->panel->hide();
        },
        Qt::QueuedConnection);
}

bool HUD::isVisible() const { return d_->panel && d_->panel->isVisible(); }

// Hiding does not clear the label, so this still returns the last message afterwards.
std::string HUD::text() const { return d_->panel ? d_->panel->label->text().toStdString() : std::string(); }

int HUD::generation() const { return d_->gen; }

QRect HUD::frame() const { return d_->panel ? d_->panel->geometry() : QRect(); }

}  // namespace zanifa
