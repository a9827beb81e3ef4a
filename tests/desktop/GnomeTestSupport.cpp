/*
 * Gives the GNOME tests their means of acting on the test shell: private bus connections, a
 * remote-desktop keyboard, apps started inside its session and a wait that keeps the Qt event loop
 * running. The shell is found through environment variables, and the bus address feeds both the
 * connections and the started apps. The keyboard is one shared object that sends nothing useful
 * until its session has started. The program's main is here too and sets its environment before Qt
 * starts.
 */
#include "GnomeTestSupport.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QThread>

namespace zanifa::gnometest {

// Empty when the variable is unset, which makes REQUIRE_GNOME skip the test.
QString gnomeBus() { return qEnvironmentVariable("ZANIFA_TEST_GNOME_BUS"); }

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The condition is tried before the clock, so it runs at least once even with a zero
        // limit. A slow condition can overrun the limit, as the time is looked at only between
        // tries.
        if (timer.elapsed() > limit.count()) return false;
        // D-Bus signals and replies are delivered here; the short sleep after it keeps the loop
        // from taking a whole core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

namespace {
// Qt hands back the existing connection when a name is reused, so each gets a number: "zanifa1",
// then "user2".
int connections = 0;
}

// name_ is declared before bus_ and so is ready when the connection is opened with it.
Connection::Connection(const QString& name)
    : name_(name + QString::number(++connections)), bus_(QDBusConnection::connectToBus(gnomeBus(), name_)) {}

Connection::~Connection() { QDBusConnection::disconnectFromBus(name_); }

UserKeyboard& UserKeyboard::instance() {
    static UserKeyboard keyboard;
    return keyboard;
}

// Waits for mutter's reply, so presses and releases arrive in the order they were made. The reply
// itself is not looked at; callers check ready() first.
void UserKeyboard::key(quint32 keysym, bool pressed) {
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), session_,
                                                  QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                                                  QStringLiteral("NotifyKeyboardKeysym"));
    message << keysym << pressed;
    connection_.bus().call(message, QDBus::Block, 1000);
}

void UserKeyboard::tap(quint32 keysym) {
    key(keysym, true);
    key(keysym, false);
}

void UserKeyboard::type(const QString& text) {
    // Works because ASCII characters and their keysyms share one number: 'h' is 0x68 in both.
    for (const QChar c : text) tap(c.unicode());
}

UserKeyboard::UserKeyboard() : connection_(QStringLiteral("user")) {
    auto create = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                                 QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                                 QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                                 QStringLiteral("CreateSession"));
    auto reply = connection_.bus().call(create, QDBus::Block, 2000);
    // Leaving early keeps session_ empty, which is how ready() reports the failure.
    if (reply.type() != QDBusMessage::ReplyMessage) return;
    const auto path = reply.arguments().value(0).value<QDBusObjectPath>().path();
    auto start = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), path,
                                                QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                                                QStringLiteral("Start"));
    if (connection_.bus().call(start, QDBus::Block, 2000).type() != QDBusMessage::ReplyMessage) return;
    // Set only after Start has succeeded, and before the tap, which needs the path.
    session_ = path;
    tap(kShift);  // the key the new device loses
}

ShellApp::ShellApp(const QString& program, const QStringList& arguments) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), qEnvironmentVariable("ZANIFA_TEST_GNOME_WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), gnomeBus());
    // Without it a toolkit cannot fall back to XWayland, and the window stays a native one.
    env.remove(QStringLiteral("DISPLAY"));
    process_.setProcessEnvironment(env);
    process_.start(program, arguments);
}

ShellApp::~ShellApp() {
    // An app still open when a test ends is killed and waited for, so its window does not linger
    // into the next test.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

QByteArray ShellApp::output() {
    // Each read empties the pipe's buffer, so the pieces are collected; a test can then poll for a
    // word that arrived earlier.
    output_ += process_.readAllStandardOutput();
    return output_;
}

bool useShellXDisplay() {
    const QByteArray display = qgetenv("ZANIFA_TEST_GNOME_DISPLAY");
    // Without a display the environment is left as it was.
    if (display.isEmpty()) return false;
    qputenv("DISPLAY", display);
    qputenv("XAUTHORITY", qgetenv("ZANIFA_TEST_GNOME_XAUTHORITY"));
    return true;
}

}  // namespace zanifa::gnometest

int main(int argc, char** argv) {
    // Widgets for the status menu only; nothing is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As in the program: libatspi's connections sit on GLib's default context, which a GLib
    // event loop here would dispatch while the focus tracker's thread uses them.
    qputenv("QT_NO_GLIB", "1");
    // AT-SPI follows the fields of the shell's session.
    const QByteArray bus = qgetenv("ZANIFA_TEST_GNOME_BUS");
    // Has to come before QApplication and anything else that may open the session bus; without a
    // test shell the usual address stays.
    if (!bus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
