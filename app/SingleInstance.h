#pragma once

#include <functional>
#include <memory>

#include <QString>

class QLocalServer;
class QLockFile;

namespace zanifa {

// One running program per user and X display. The first process holds a lock file and listens
// on a local socket in $XDG_RUNTIME_DIR that only its user can open; a later process on the same
// display asks it to bring up its settings window and ends. Another display gets its own.
class SingleInstance {
public:
    // `dir` empty: $XDG_RUNTIME_DIR (Qt's runtime location). The display is $DISPLAY's now.
    explicit SingleInstance(QString dir = {});
    ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the first one: it keeps the lock until it ends. Works before
    // the QApplication exists.
    bool acquire();
    // In a later process: tells the first one to show its settings window. True when the
    // message was delivered within `timeoutMs` (the first process may still be starting).
    bool handOver(int timeoutMs = 3000);
    // Gives the lock up (the process is about to start afresh in place).
    void release();
    // In the first process, once the Qt event loop can run: accept hand-overs.
    // `onShowSettings` runs on the main thread.
    bool listen(std::function<void()> onShowSettings);

    QString socketPath() const { return dir_ + "/" + base_ + ".socket"; }
    QString lockPath() const { return dir_ + "/" + base_ + ".lock"; }
    // The message a later process sends.
    static constexpr const char* showSettingsMessage = "show-settings\n";
    // The part of the names that tells displays apart: ":1" and ":1.0" (the same server) give
    // "1", "host:10.0" gives "host_10"; empty without a display.
    static QString displayTag(const QString& display);

private:
    // For $DISPLAY as it is when made.
    static QString baseName();

    QString dir_;
    QString base_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace zanifa
