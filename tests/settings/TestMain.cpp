#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "TestEnvironment.h"

// One QApplication for every test of the settings window, offscreen unless told otherwise, in
// UTC with a fixed locale; its desktop entries come from a fixed folder so that "installed"
// means the same on every machine. The session's keyring is left out of reach: other test
// processes write keys to it at the same time, and the tests that need a key store start one of
// their own.
int main(int argc, char** argv) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zanifa-settings-tests");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "UTC");
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANGUAGE", "");
    QTemporaryDir data;
    zanifa::test::installDesktopEntries(data.path());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
