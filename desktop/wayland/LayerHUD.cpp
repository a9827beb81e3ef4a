/*
 * Draws a short text message into a pixel buffer and puts it on screen through a LayerOverlay. A
 * message passes through three stages: show() leaves it in a one-slot mailbox, a worker thread
 * renders and places it, and a job posted to the connection's thread displays it and starts the
 * hide timer. A generation number, raised by each show() and hide(), ties the stages together:
 * work carrying an older number is dropped wherever it has got to.
 */
#include "LayerHUD.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include "FocusTracker.h"
#include "HUDPlacement.h"
#include "LayerOverlay.h"
#include "WaylandConnection.h"

namespace zanifa {
namespace {

// Must be owned by a shared_ptr, because posted jobs and timers reach it through weak_from_this()
// and do nothing once it has expired. The mailbox is guarded by jobMutex_, while the timer is
// touched on the connection's thread alone.
class OverlayHUD : public HUDPresenter, public std::enable_shared_from_this<OverlayHUD> {
public:
    OverlayHUD(WaylandConnection& connection, std::shared_ptr<void> keepAlive, std::unique_ptr<LayerOverlay> overlay,
               std::shared_ptr<FocusTracker> tracker, LayerHUD::Place place)
        : connection_(&connection), keepAlive_(std::move(keepAlive)), overlay_(std::move(overlay)),
          tracker_(std::move(tracker)), place_(std::move(place)) {
        // Started in the body, when all members are initialised. The worker sleeps until show()
        // leaves a job, so it does not call weak_from_this() before make_shared has finished.
        worker_ = std::thread([this] { work(); });
    }

    // The drawing thread ends first: it must not outlive what it draws with.
    ~OverlayHUD() override {
        {
            // Set under the mutex so that the worker cannot miss the wake-up between testing its
            // condition and going to sleep.
            std::lock_guard lock(jobMutex_);
            stopping_ = true;
        }
        jobReady_.notify_all();
        worker_.join();
    }

    void show(const std::string& text, std::optional<double> duration) override {
        // Reading the caret may take a while: never on the caller's (the engine's) thread. Only
        // the newest message is drawn.
        {
            std::lock_guard lock(jobMutex_);
            // Overwrites a message still waiting. If messages 1 and 2 arrive while the worker is
            // busy, only 2 is left for it to pick up.
            job_ = Job{text, duration, ++generation_};
        }
        jobReady_.notify_all();
    }

    void hide() override {
        {
            std::lock_guard lock(jobMutex_);
            // Emptying the slot is not enough: a message already taken by the worker, or already
            // posted, is stopped by its outdated number.
            ++generation_;
            job_.reset();
        }
        // Weak, as every job posted to the connection: its thread must never end the HUD.
        connection_->post([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->cancelTimer();
                self->overlay_->hide();
            }
        });
    }

private:
    struct Job {
        std::string text;
        std::optional<double> duration;
        uint64_t generation = 0;
    };

    // The drawing thread: the newest message only.
    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(jobMutex_);
                jobReady_.wait(lock, [&] { return stopping_ || job_; });
                // Stopping wins over a waiting message, which is then left undrawn.
                if (stopping_) return;
                job = std::move(*job_);
                job_.reset();
            }
            // The slot's lock is released by now, so a newer show() or a hide() may have come in.
            // This saves a needless render, and the posted job checks again.
            if (job.generation != generation_) continue;
            Picture picture = render(job.text);
            WaylandConnection& conn = *connection_;
            // The picture and numbers are moved or copied into the job because the loop's locals
            // are gone by the time it runs.
            conn.post([weak = weak_from_this(), picture = std::move(picture), duration = job.duration,
                       mine = job.generation, &conn] {
                auto self = weak.lock();
                // Rendering takes time. If message 1 was being drawn when message 2 arrived, the
                // generation is 2 and picture 1 is discarded here.
                if (!self || mine != self->generation_) return;
                // The previous message's timer would otherwise keep running under the new picture.
                self->cancelTimer();
                self->overlay_->show(picture.pixels, picture.width, picture.height, picture.x, picture.y);
                // Without a duration the panel stays until a later show() or hide().
                if (!duration) return;
                self->timer_ = conn.schedule(std::max(*duration, 0.0), [weak, mine] {
                    auto hud = weak.lock();
                    if (!hud) return;
                    // The timer has fired, so its id is forgotten and cancelTimer() will not
                    // cancel a finished one.
                    hud->timer_ = 0;
                    // When a newer message is still being rendered, the old panel stays up until
                    // the new picture replaces it, which avoids a gap between the two.
                    if (mine == hud->generation_) hud->overlay_->hide();
                });
            });
        }
    }

    struct Picture {
        std::vector<uint32_t> pixels;
        int width = 0, height = 0, x = 0, y = 0;  // on the focused output
    };

    void cancelTimer() {
        if (timer_) connection_->cancel(timer_);
        timer_ = 0;
    }

    Picture render(const std::string& text) {
        QFont font;
        font.setPointSizeF(13);
        QFontMetrics metrics(font);
        QString qtext = QString::fromStdString(text);
        // Leaves 10 px at each side and 5 px above and below: text 100 px wide and 16 px high
        // gives a 120 × 26 panel.
        QSize size(metrics.horizontalAdvance(qtext) + 20, metrics.height() + 10);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // Without a Qt application object there is no application palette to ask for, so a
            // default one is used.
            QPalette palette = qApp ? QGuiApplication::palette() : QPalette();
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            QColor fill = palette.color(QPalette::Window);
            fill.setAlphaF(0.96);
            p.setPen(QPen(palette.color(QPalette::Mid), 0.5));
            p.setBrush(fill);
            // The 0.5 px outline is centred on its path, so an inset of 0.25 keeps all of it
            // inside the image.
            p.drawRoundedRect(QRectF(image.rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
            p.setFont(font);
            p.setPen(palette.color(QPalette::WindowText));
            p.drawText(QRect(10, 5, size.width() - 20, size.height() - 10), Qt::AlignLeft | Qt::AlignVCenter, qtext);
        }
        Picture picture;
        picture.width = size.width();
        picture.height = size.height();
        picture.pixels.resize(static_cast<size_t>(size.width()) * size.height());
        // Copied row by row because the overlay wants rows without gaps, whatever stride the image
        // has.
        for (int y = 0; y < size.height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
            std::copy(row, row + size.width(), picture.pixels.begin() + static_cast<size_t>(y) * size.width());
        }
        QPoint at = place(size);
        picture.x = at.x();
        picture.y = at.y();
        return picture;
    }

    // The panel's top-left corner on the output.
    QPoint place(QSize panel) {
        std::optional<QRect> output = place_.output ? place_.output() : std::nullopt;
        // An unknown or empty output falls back to a 1280 × 800 area at the origin.
        QRect screen = output && !output->isEmpty() ? *output : QRect(0, 0, 1280, 800);
        std::optional<QRect> window = place_.window ? place_.window() : std::nullopt;
        std::optional<QRect> caret;
        // The caret is relative to the window, so it is of use only when the window's position is
        // known: a caret at (20, 30) in a window at (100, 50) becomes (120, 80).
        if (window)
            if (auto inWindow = tracker_->caretRect(0.15, true)) caret = inWindow->translated(window->topLeft());
        // A caret outside the output is ignored, and the panel goes to the bottom centre instead.
        if (caret && !caretOnScreen(*caret, {screen})) caret.reset();
        QPoint at;
        if (caret) {
            at = placeHUD(caret, {}, panel, {screen}, screen);
        } else {
            QRect area = window ? *window : screen;
            // For a 1280 × 800 area at the origin and a 120 × 26 panel this gives x = 639 - 60 =
            // 579 and y = 799 - 26 - 24 = 749.
            QPoint bottomCentre(area.center().x() - panel.width() / 2, area.bottom() - panel.height() - 24);
            // placeHUD puts a panel 14 px right of and 18 px below a mouse position.
            at = placeHUD(std::nullopt, bottomCentre - QPoint(14, 18), panel, {screen}, screen);
        }
        // The overlay counts from its output's corner: x = 2500 on an output that starts at 1920
        // becomes 580.
        return at - screen.topLeft();
    }

    WaylandConnection* connection_;
    // Declared before overlay_ and so destroyed after it: the overlay's destructor still needs the
    // connection.
    std::shared_ptr<void> keepAlive_;  // what owns the connection
    std::unique_ptr<LayerOverlay> overlay_;
    std::shared_ptr<FocusTracker> tracker_;
    LayerHUD::Place place_;
    // Atomic because the worker and the connection's thread compare it without holding jobMutex_.
    std::atomic<uint64_t> generation_{0};
    std::mutex jobMutex_;
    std::condition_variable jobReady_;
    std::optional<Job> job_;
    bool stopping_ = false;
    std::thread worker_;  // last: it uses everything above
    uint64_t timer_ = 0;  // connection thread only
};

}  // namespace

std::shared_ptr<HUDPresenter> LayerHUD::create(WaylandConnection& connection, std::shared_ptr<void> keepAlive,
                                               std::shared_ptr<FocusTracker> tracker, Place place) {
    std::unique_ptr<LayerOverlay> overlay = LayerOverlay::create(connection);
    // Null tells the caller that this kind of HUD is unavailable here, and no thread has been
    // started yet.
    if (!overlay) return nullptr;
    return std::make_shared<OverlayHUD>(connection, std::move(keepAlive), std::move(overlay), std::move(tracker),
                                        std::move(place));
}

}  // namespace zanifa
