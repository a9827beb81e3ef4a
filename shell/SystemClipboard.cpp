#include "SystemClipboard.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

// Xlib after Qt: its macros (None, Bool, …) clash with Qt's headers.
#include <X11/Xlib.h>

namespace zanifa {
namespace {

using Clock = std::chrono::steady_clock;

const char* const passwordHint = "x-kde-passwordManagerHint";

// Whether another program holds the clipboard now. Qt reports our own clears and writes a
// second time, late, when the X server's notification comes in; counted, that late report
// would make a copy that is still on its way look done (and read an empty clipboard). Our
// own changes are counted where we make them; nobody holding the clipboard is no content to
// read. Off X11 (the offscreen platform) every report counts.
bool anotherOwner() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* dpy = x11 ? x11->display() : nullptr;
    if (!dpy) return true;
    static const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    return XGetSelectionOwner(dpy, clipboard) != 0;
}

// Our reads of our own data are not a paste.
thread_local bool readingOurselves = false;

// Whether the text we offered has been read by another program since setString().
struct ReadState {
    std::atomic<int64_t> count{0};  // change notifications plus our own writes
    std::atomic<int64_t> lateGeneration{0};  // a later write cancels a pending restoreAfterRead
    std::mutex m;
    std::condition_variable cv;
    uint64_t generation = 0;
    bool offered = false;
    bool read = false;
    Clock::time_point offeredAt;

    // On the main thread only. After clear(), the next content another program puts on is
    // read at once, while the engine waits out its polling interval.
    bool awaitingCopy = false;
    bool prefetched = false;
    int64_t prefetchedAt = 0;  // the count it belongs to
    std::optional<std::string> prefetchedText;
};

std::optional<std::string> readText(QClipboard* cb) {
    const QMimeData* md = cb->mimeData(QClipboard::Clipboard);
    readingOurselves = true;
    std::optional<std::string> out;
    if (md && md->hasText()) out = md->text().toStdString();
    readingOurselves = false;
    return out;
}


class OfferedText : public QMimeData {
public:
    OfferedText(std::shared_ptr<ReadState> state, uint64_t generation)
        : state_(std::move(state)), generation_(generation) {}

protected:
    // Qt asks here when another client converts the selection: the paste is being read.
    QVariant retrieveData(const QString& mimeType, QMetaType preferredType) const override {
        if (!readingOurselves && mimeType != QLatin1String(passwordHint)) {
            std::lock_guard<std::mutex> g(state_->m);
            if (state_->generation == generation_ && state_->offered && !state_->read) {
                state_->read = true;
                state_->cv.notify_all();
            }
        }
        return QMimeData::retrieveData(mimeType, preferredType);
    }

private:
    std::shared_ptr<ReadState> state_;
    uint64_t generation_;
};

}  // namespace

struct SystemClipboard::Impl {
    QPointer<QObject> agent;  // lives on the main thread
    // Shared with the change handler, which may outlive this object until the agent is gone.
    std::shared_ptr<ReadState> state = std::make_shared<ReadState>();
    std::atomic<int64_t>& count = state->count;

    QClipboard* clipboard() const { return QGuiApplication::clipboard(); }

    // Runs on the main thread and waits; directly when already there.
    template <typename F>
    void onMain(F&& f) {
        if (!agent || !QCoreApplication::instance()) return;
        if (QThread::currentThread() == agent->thread()) {
            f();
            return;
        }
        QMetaObject::invokeMethod(agent.data(), std::forward<F>(f), Qt::BlockingQueuedConnection);
    }

    static void forget(ReadState& s) {
        std::lock_guard<std::mutex> g(s.m);
        s.offered = false;
        s.cv.notify_all();
    }
    void forgetOffer() { forget(*state); }

    // On the main thread.
    static void putBack(ReadState& s, const ClipboardSnapshot& snap) {
        forget(s);
        ++s.count;
        s.awaitingCopy = false;
        QClipboard* cb = QGuiApplication::clipboard();
        if (snap.formats.empty()) {
            cb->clear(QClipboard::Clipboard);
            return;
        }
        auto* md = new QMimeData;
        for (const auto& [format, bytes] : snap.formats)
            md->setData(QString::fromStdString(format), QByteArray::fromStdString(bytes));
        cb->setMimeData(md, QClipboard::Clipboard);
    }

    void waitUntilPasteRead() {
        Clock::time_point offeredAt;
        {
            std::lock_guard<std::mutex> g(state->m);
            if (!state->offered) return;
            offeredAt = state->offeredAt;
        }
        waitForRead(offeredAt + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(pasteReadTimeout)));
    }

    // True when the text offered last has been read by the deadline.
    bool waitForRead(Clock::time_point deadline) {
        std::unique_lock<std::mutex> g(state->m);
        auto done = [&] { return !state->offered || state->read; };
        bool onMainThread = agent && QThread::currentThread() == agent->thread();
        if (!onMainThread) {
            state->cv.wait_until(g, deadline, done);
            return state->read;
        }
        // The read itself is answered by this thread's event loop.
        while (!done() && Clock::now() < deadline) {
            g.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            g.lock();
        }
        return state->read;
    }
};

SystemClipboard::SystemClipboard() : d_(std::make_unique<Impl>()) {
    QObject* agent = new QObject(QCoreApplication::instance());
    d_->agent = agent;
    if (QClipboard* cb = d_->clipboard()) {
        std::shared_ptr<ReadState> state = d_->state;
        QObject::connect(cb, &QClipboard::changed, agent, [state, cb](QClipboard::Mode mode) {
            if (mode != QClipboard::Clipboard) return;
            const bool ours = cb->ownsClipboard();
            if (!ours) Impl::forget(*state);
            if (!ours && anotherOwner()) {
                if (state->awaitingCopy) {
                    state->awaitingCopy = false;
                    state->prefetchedText = readText(cb);
                    state->prefetched = true;
                    state->prefetchedAt = state->count + 1;
                }
                ++state->count;
            }
        });
    }
}

SystemClipboard::~SystemClipboard() {
    if (d_->agent) d_->agent->deleteLater();
}

bool SystemClipboard::isMetaTarget(const std::string& format) {
    return format == "TARGETS" || format == "MULTIPLE" || format == "TIMESTAMP" || format == "SAVE_TARGETS" ||
           format == "DELETE" || format.rfind("INSERT_", 0) == 0;
}

std::optional<std::any> SystemClipboard::save() {
    ClipboardSnapshot snap;
    d_->onMain([&] {
        const QMimeData* md = d_->clipboard()->mimeData(QClipboard::Clipboard);
        if (!md) return;
        readingOurselves = true;
        for (const QString& f : md->formats()) {
            std::string format = f.toStdString();
            if (isMetaTarget(format)) continue;
            QByteArray bytes = md->data(f);
            if (bytes.isEmpty()) continue;
            snap.formats.emplace_back(format, bytes.toStdString());
        }
        readingOurselves = false;
    });
    return std::any(std::move(snap));
}

bool SystemClipboard::restore(const std::any& snapshot) {
    ++d_->state->lateGeneration;
    const auto* snap = std::any_cast<ClipboardSnapshot>(&snapshot);
    if (!snap) return false;
    d_->waitUntilPasteRead();
    d_->onMain([&] { Impl::putBack(*d_->state, *snap); });
    return true;
}

void SystemClipboard::clear() {
    ++d_->state->lateGeneration;
    d_->onMain([&] {
        d_->forgetOffer();
        ++d_->count;
        d_->state->prefetched = false;
        d_->state->awaitingCopy = true;
        d_->clipboard()->clear(QClipboard::Clipboard);
    });
}

int64_t SystemClipboard::changeCount() { return d_->count; }

bool SystemClipboard::waitForChange(int64_t since, double timeoutSeconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
    while (d_->count == since) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::optional<std::string> SystemClipboard::primaryString() {
    std::optional<std::string> out;
    d_->onMain([&] {
        const QString text = d_->clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty()) out = text.toStdString();
    });
    return out;
}

bool SystemClipboard::waitForRead(double timeoutSeconds) {
    return d_->waitForRead(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(timeoutSeconds)));
}

void SystemClipboard::restoreAfterRead(std::any snapshot, double maxSeconds, std::function<void()> onRead) {
    auto* snap = std::any_cast<ClipboardSnapshot>(&snapshot);
    if (!snap || !d_->agent) return;
    std::shared_ptr<ReadState> state = d_->state;
    const int64_t generation = state->lateGeneration;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(maxSeconds));
    // Looked at from the main thread's loop; the timer goes with the agent.
    auto* timer = new QTimer;
    timer->moveToThread(d_->agent->thread());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, state, snap = *snap, deadline, onRead = std::move(onRead), generation] {
                         bool read;
                         {
                             std::lock_guard<std::mutex> g(state->m);
                             read = state->offered && state->read;
                             if (!read && state->offered && Clock::now() < deadline &&
                                 state->lateGeneration == generation)
                                 return;
                         }
                         timer->stop();
                         timer->deleteLater();
                         if (state->lateGeneration != generation) return;
                         Impl::putBack(*state, snap);
                         if (read && onRead) onRead();
                     });
    QMetaObject::invokeMethod(d_->agent.data(), [timer, agent = d_->agent] {
        if (!agent) {
            delete timer;
            return;
        }
        timer->setParent(agent.data());
        timer->start();
    });
}

std::optional<std::string> SystemClipboard::string() {
    std::optional<std::string> out;
    d_->onMain([&] {
        ReadState& st = *d_->state;
        if (st.prefetched && st.prefetchedAt == st.count) {
            st.prefetched = false;
            out = std::move(st.prefetchedText);
            return;
        }
        out = readText(d_->clipboard());
    });
    return out;
}

void SystemClipboard::setString(const std::string& text) {
    ++d_->state->lateGeneration;
    d_->onMain([&] {
        uint64_t generation;
        {
            std::lock_guard<std::mutex> g(d_->state->m);
            generation = ++d_->state->generation;
            d_->state->offered = true;
            d_->state->read = false;
            d_->state->offeredAt = Clock::now();
        }
        d_->state->awaitingCopy = false;
        auto* md = new OfferedText(d_->state, generation);
        md->setText(QString::fromStdString(text));
        md->setData(QString::fromLatin1(passwordHint), QByteArrayLiteral("secret"));
        ++d_->count;
        d_->clipboard()->setMimeData(md, QClipboard::Clipboard);
    });
}

}  // namespace zanifa
