/*
 * Writes three desktop entries below a root folder, split between a user's and a system's data
 * folder, and points the XDG data variables at the two.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>

namespace zanifa::test {
namespace {

void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(text);
}

}  // namespace

void installDesktopEntries(const QString& root) {
    const QString home = root + "/home-data";
    const QString system = root + "/system-data";
    // QFile creates no folders, so both have to exist before the first entry is written.
    QDir().mkpath(home + "/applications");
    QDir().mkpath(system + "/applications");
    writeFile(system + "/applications/org.telegram.desktop.desktop",
              "[Desktop Entry]\nType=Application\nName=Telegram Desktop\nName[ru]=Телеграм\n"
              "Exec=telegram-desktop\nIcon=telegram\n");
    writeFile(home + "/applications/org.example.Editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Example Editor\nExec=editor\n");
    // Claims "xmessage -name lowerapp" windows with a lower-case name, so that a case-sensitive
    // sort would put it after "Xmessage".
    writeFile(system + "/applications/org.example.Lower.desktop",
              "[Desktop Entry]\nType=Application\nName=alpha lower\nExec=xmessage\nStartupWMClass=lowerapp\n");
    // The environment belongs to the whole process, so code that reads these variables finds the
    // entries only after this point.
    qputenv("XDG_DATA_HOME", home.toUtf8());
    qputenv("XDG_DATA_DIRS", system.toUtf8());
}

}  // namespace zanifa::test
