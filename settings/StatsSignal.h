#pragma once

#include <QObject>

namespace zanifa {

// The statistics change notification as a Qt signal. The application hooks the statistics'
// notifier to notify(); every settings model that observes the statistics connects to changed().
class StatsSignal : public QObject {
    Q_OBJECT
public:
    // The process-wide instance, living on the main thread.
    static StatsSignal* instance();

    // Safe from any thread: changed() is emitted on the main thread, after the caller returns
    // when called from elsewhere.
    static void notify();

signals:
    void changed();

private:
    StatsSignal() = default;
};

}  // namespace zanifa
