#pragma once

#include <functional>
#include <memory>

#include <QString>

class QLocalServer;
class QLockFile;

namespace zanifa {

// One running program per user and display: the X display, or in a Wayland session the
// compositor ($WAYLAND_DISPLAY; its XWayland display may change from one start to the next). The
// first process holds a lock file and listens on a local socket in $XDG_RUNTIME_DIR that only its
// user can open; a later process on the same display asks it to bring up its settings window and
// ends. Another display gets its own.
class SingleInstance {
public:
    // `dir` empty: $XDG_RUNTIME_DIR (Qt's runtime location). The display is $DISPLAY's now, or
    // $WAYLAND_DISPLAY's in a Wayland session.
    explicit SingleInstance(QString dir = {}, bool waylandSession = false);
    ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the first one: it keeps the lock until it ends. Works before
    // the QApplication exists.
    bool acquire();
    // In a later process: tells the first one to show its settings window, with the activation
    // token the launcher gave this process ($XDG_ACTIVATION_TOKEN), if any. True when the message
    // was delivered within `timeoutMs` (the first process may still be starting).
    bool handOver(int timeoutMs = 3000);
    // Gives the lock up (the process is about to start afresh in place).
    void release();
    // In the first process, once the Qt event loop can run: accept hand-overs.
    // `onShowSettings` runs on the main thread with the later process's activation token (empty
    // when it had none).
    bool listen(std::function<void(const QString& activationToken)> onShowSettings);

    QString socketPath() const { return dir_ + "/" + base_ + ".socket"; }
    QString lockPath() const { return dir_ + "/" + base_ + ".lock"; }
    // The message a later process sends, after "activation-token TOKEN\n" when it has a token.
    static constexpr const char* showSettingsMessage = "show-settings\n";
    static constexpr const char* tokenPrefix = "activation-token ";
    // The part of the names that tells displays apart: ":1" and ":1.0" (the same server) give
    // "1", "host:10.0" gives "host_10"; empty without a display.
    static QString displayTag(const QString& display);
    // The same for a Wayland display: "wayland-1" gives "wl-wayland-1".
    static QString waylandTag(const QString& waylandDisplay);

private:
    // For $DISPLAY (or $WAYLAND_DISPLAY) as it is when made.
    static QString baseName(bool waylandSession);

    QString dir_;
    QString base_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace zanifa
