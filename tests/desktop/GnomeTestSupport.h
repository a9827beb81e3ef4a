// The headless GNOME Shell of the test session, as the GNOME tests use it.
#pragma once

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "GnomeShellClient.h"

namespace zanifa::gnometest {

using namespace std::chrono_literals;

QString gnomeBus();

#define REQUIRE_GNOME()                                                                                  \
    do {                                                                                                 \
        if (::zanifa::gnometest::gnomeBus().isEmpty() ||                                                 \
            qEnvironmentVariableIsEmpty("ZANIFA_TEST_GNOME_WAYLAND_DISPLAY"))                            \
            GTEST_SKIP() << "no test GNOME Shell (ZANIFA_TEST_GNOME_BUS, ZANIFA_TEST_GNOME_WAYLAND_DISPLAY)"; \
    } while (0)

// Runs the event loop until `done` or `limit`; whether `done` came true.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// A private connection to the shell's session bus; gone (its name with it) when this ends.
class Connection {
public:
    explicit Connection(const QString& name);
    ~Connection();
    QDBusConnection& bus() { return bus_; }

private:
    QString name_;
    QDBusConnection bus_;
};

// mutter's remote-desktop keyboard, one for the program's life (a new seat device loses its
// first key in GTK). Keys by keysym.
class UserKeyboard {
public:
    static UserKeyboard& instance();
    bool ready() const { return !session_.isEmpty(); }
    void key(quint32 keysym, bool pressed);
    void tap(quint32 keysym);
    void type(const QString& text);  // ASCII

private:
    UserKeyboard();
    Connection connection_;
    QString session_;
};

constexpr quint32 kReturn = 0xff0d;
constexpr quint32 kShift = 0xffe1;
constexpr quint32 kControl = 0xffe3;
constexpr quint32 kAlt = 0xffe9;
constexpr quint32 kEscape = 0xff1b;

// A native Wayland client of the test shell.
class ShellApp {
public:
    ShellApp(const QString& program, const QStringList& arguments);
    ~ShellApp();
    bool exited() { return process_.state() == QProcess::NotRunning; }
    // Everything printed so far.
    QByteArray output();

private:
    QProcess process_;
    QByteArray output_;
};

// The id the tests list a window by.
inline QString idOf(const ShellFocus& f) { return f.wmClass; }

// Points the X clipboard code of this process at the shell's XWayland display; false without one.
bool useShellXDisplay();

}  // namespace zanifa::gnometest
