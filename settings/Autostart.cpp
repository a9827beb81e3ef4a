/*
 * Turns starting at login on and off by writing or deleting one desktop entry, and tells whether
 * it is on by parsing that entry. Nothing is cached: both directions ask filePath for the
 * location, so they agree as long as the environment stays the same.
 */
#include "Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace zanifa {
namespace Autostart {
namespace {

constexpr const char* entryName = "app.zanifa.Zanifa.desktop";

// Exec takes a quoted argument: backslash, double quote, dollar and backquote are escaped.
QString quotedExec(const QString& path) {
    QString out;
    // The path /opt/a$b/zanifa comes out as "/opt/a\$b/zanifa", and the outer quotes keep a path
    // with spaces one argument.
    for (QChar c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return '"' + out + '"';
}

QString program() {
    const QString self = QCoreApplication::applicationFilePath();
    // The installed program is found on PATH; a build tree's binary is started by its path.
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("zanifa"));
    // Canonical paths resolve symlinks, so a link on PATH to this binary counts as this program.
    // Another binary of the same name does not, and the full path is written instead.
    if (!onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == QFileInfo(self).canonicalFilePath())
        return QStringLiteral("zanifa");
    return quotedExec(self);
}

}  // namespace

QString filePath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/") + QLatin1String(entryName);
}

bool enabled() {
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('[')) {
            // Keys count only inside this group; the next header of another name ends it.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const QString key = line.section('=', 0, 0).trimmed();
        const QString value = line.section('=', 1).trimmed().toLower();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true")) return false;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")) return false;
    }
    // An entry with neither key, even an empty file, counts as on.
    return true;
}

bool setEnabled(bool on) {
    const QString path = filePath();
    // Switching off when there is no entry is a success.
    if (!on) return !QFile::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Zanifa\n"
                             "Comment=Fixes your text with an AI model before you send it\n"
                             "Exec=%1\n"
                             "Icon=app.zanifa.Zanifa\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(program());
    file.write(text.toUtf8());
    // Errors from write surface here: commit then returns false and leaves the previous entry
    // untouched.
    return file.commit();
}

}  // namespace Autostart
}  // namespace zanifa
