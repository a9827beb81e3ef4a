#include "SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace zanifa {
namespace {

// Only what a file name may safely hold.
QString safeName(QString name) {
    for (QChar& c : name)
        if (!c.isLetterOrNumber() && c != '_' && c != '-' && c != '.') c = '_';
    return name;
}

// A token is opaque to us, but a line of its own: printable, no spaces, not long.
bool usableToken(const QByteArray& token) {
    if (token.isEmpty() || token.size() > 256) return false;
    for (char c : token)
        if (c <= ' ' || c > '~') return false;
    return true;
}

}  // namespace

SingleInstance::SingleInstance(QString dir, bool waylandSession)
    : dir_(std::move(dir)), base_(baseName(waylandSession)) {
    if (dir_.isEmpty()) dir_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir_.isEmpty()) dir_ = QDir::tempPath();
}

SingleInstance::~SingleInstance() = default;

// The runtime folder is the user's own; the uid keeps the name unique where it falls back to
// a shared temporary folder.
QString SingleInstance::baseName(bool waylandSession) {
    const QString tag = waylandSession ? waylandTag(qEnvironmentVariable("WAYLAND_DISPLAY"))
                                       : displayTag(qEnvironmentVariable("DISPLAY"));
    if (tag.isEmpty()) return QStringLiteral("zanifa-%1").arg(getuid());
    return QStringLiteral("zanifa-%1-%2").arg(getuid()).arg(tag);
}

QString SingleInstance::displayTag(const QString& display) {
    const int colon = display.lastIndexOf(':');
    if (colon < 0) return {};
    QString number = display.mid(colon + 1);
    const int dot = number.indexOf('.');
    if (dot >= 0) number.truncate(dot);
    const QString host = display.left(colon);
    return safeName(host.isEmpty() || host == "unix" ? number : host + "_" + number);
}

QString SingleInstance::waylandTag(const QString& waylandDisplay) {
    // Unset means the client default, wayland-0.
    return "wl-" + safeName(waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay);
}

void SingleInstance::release() {
    server_.reset();
    if (lock_) lock_->unlock();
    lock_.reset();
}

bool SingleInstance::acquire() {
    QDir().mkpath(dir_);
    lock_ = std::make_unique<QLockFile>(lockPath());
    lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
    if (lock_->tryLock(0)) return true;
    lock_.reset();
    return false;
}

bool SingleInstance::handOver(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
            if (usableToken(token)) socket.write(tokenPrefix + token + "\n");
            socket.write(showSettingsMessage);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(500);
            if (sent) return true;
        }
        QThread::msleep(100);
    }
    return false;
}

bool SingleInstance::listen(std::function<void(const QString&)> onShowSettings) {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here is from a process that is gone.
    QLocalServer::removeServer(socketPath());
    if (!server_->listen(socketPath())) return false;
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this, onShowSettings] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto token = std::make_shared<QString>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onShowSettings, token] {
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine();
                    if (line == showSettingsMessage) {
                        if (onShowSettings) onShowSettings(*token);
                        token->clear();
                    } else if (line.startsWith(tokenPrefix) && line.endsWith('\n')) {
                        const QByteArray value = line.mid(int(strlen(tokenPrefix))).chopped(1);
                        if (usableToken(value)) *token = QString::fromLatin1(value);
                    }
                }
                // Anything longer than a command is not from us.
                if (socket->bytesAvailable() > 512) socket->abort();
            });
        }
    });
    return true;
}

}  // namespace zanifa
