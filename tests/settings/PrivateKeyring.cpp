/*
 * Brings up a D-Bus session bus, then a gnome-keyring daemon on it, and stops them in reverse
 * order. The bus must come first because the address it prints goes into both this process's
 * environment and the keyring's.
 */
#include "PrivateKeyring.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

namespace zanifa::test {

bool PrivateKeyring::start(const QString& dir) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() ||
        QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) {
        return false;
    }
    bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1", "--address=unix:path=" + dir + "/bus"});
    if (!bus_.waitForStarted(5000)) return false;
    // The address can arrive in pieces, so reading goes on until a newline or until five seconds
    // pass without output.
    QByteArray address;
    while (!address.contains('\n') && bus_.waitForReadyRead(5000)) address += bus_.readAllStandardOutput();
    address = address.trimmed();
    if (address.isEmpty()) return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address));
    env.insert("HOME", dir);
    env.insert("XDG_DATA_HOME", dir);
    env.insert("XDG_RUNTIME_DIR", dir);
    keyring_.setProcessEnvironment(env);
    keyring_.start("gnome-keyring-daemon", {"--unlock", "--components=secrets", "--foreground"});
    if (!keyring_.waitForStarted(5000)) return false;
    keyring_.write("pw");
    // With --unlock the daemon reads its password from standard input up to end of file, so the
    // channel has to be closed.
    keyring_.closeWriteChannel();
    return true;
}

PrivateKeyring::~PrivateKeyring() {
    for (QProcess* p : {&keyring_, &bus_}) {
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
}

}  // namespace zanifa::test
