/*
 * Turns a plain statistics callback into a Qt signal delivered through the application's event
 * loop.
 */
#include "StatsSignal.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "Stats.h"

namespace zanifa {

StatsSignal* StatsSignal::instance() {
    static StatsSignal* const signal = [] {
        auto* s = new StatsSignal;
        // The first call may come from a worker thread, so the object is moved to the
        // application's thread, where queued calls to it then run.
        if (auto* app = QCoreApplication::instance()) s->moveToThread(app->thread());
        return s;
    }();
    return signal;
}

void StatsSignal::notify() {
    StatsSignal* s = instance();
    QMetaObject::invokeMethod(s, [s] { emit s->changed(); }, Qt::QueuedConnection);
}

void StatsSignal::install() { Stats::setNotifier([] { notify(); }); }

}  // namespace zanifa
