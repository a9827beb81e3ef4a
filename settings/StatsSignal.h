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

    // Safe from any thread: changed() is emitted later, on the main thread's event loop.
    static void notify();
    // Hooks the statistics' notifier to notify().
    static void install();

signals:
    void changed();

private:
    StatsSignal() = default;
};

}  // namespace zanifa
