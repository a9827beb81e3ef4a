#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "TestEnvironment.h"

// One QApplication for every test of the settings window, offscreen unless told otherwise, in
// UTC with a fixed locale; its desktop entries come from a fixed folder so that "installed"
// means the same on every machine.
int main(int argc, char** argv) {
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
