#pragma once

#include <QProcess>
#include <QString>

namespace zanifa::test {

// A session bus and an unlocked gnome-keyring of this test process alone, so key store tests
// do not see keys other test processes write at the same time. Must be started before the
// process first talks to the session bus (each ctest test is a process of its own).
class PrivateKeyring {
public:
    PrivateKeyring() = default;
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Starts both daemons with their files under dir and points this process at the bus.
    // False when either program is missing or does not come up.
    bool start(const QString& dir);

private:
    QProcess bus_;
    QProcess keyring_;
};

}  // namespace zanifa::test
