#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <thread>

#include "App.h"
#include "DesktopBackends.h"
#include "L10n.h"
#include "Modes.h"
#include "Prefs.h"
#include "ProcessLife.h"
#include "SettingsModel.h"
#include "SingleInstance.h"
#include "Symbols.h"

// After every header that may name Status or Bool, which Xlib defines as macros.
#include <X11/Xlib.h>

namespace zanifa {
namespace {

// Qt cannot start without a display. Until one can be opened (a session still starting, or
// DISPLAY set before its server runs) wait, trying every 2 s like the keyboard access wait.
void waitForDisplay() {
    for (;;) {
        if (Display* d = XOpenDisplay(nullptr)) {
            XCloseDisplay(d);
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
}

// The interface language chosen in the settings, unless --lang gave one; then Qt's own texts
// (context menus, standard buttons) in the same language.
void chooseLanguage(QApplication& app) {
    if (!L10n::forced()) {
        const std::string chosen = Prefs::getString("language").value_or("system");
        if (chosen == "ru") L10n::setForced(Lang::ru);
        else if (chosen == "en") L10n::setForced(Lang::en);
    }
    if (!L10n::isRu()) return;
    auto* qt = new QTranslator(&app);
    if (qt->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
}

}  // namespace

int runApplication(int argc, char** argv) {
    XInitThreads();
    const SessionEnvironment session = SessionEnvironment::current();
    BackendChoice choice = probeBackend(session, sessionCompositors());
    settleChoice(choice);

    SingleInstance instance({}, choice.backend != Backend::x11 || choice.xwaylandOnly);
    if (!instance.acquire()) {
        QCoreApplication core(argc, argv);
        if (instance.handOver()) return 0;
        std::fprintf(stderr, "Zanifa is already running, but does not answer.\n");
        return 1;
    }

    const QtPlatform platform = qtPlatformFor(choice, session);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", platform == QtPlatform::xcb ? "xcb" : "wayland");
    // libatspi attaches some of its D-Bus connections to GLib's default context; with Qt's GLib
    // event loop the main thread would dispatch them while the focus tracker's thread works on
    // the same objects, and the heap does not survive that. Qt's own event loop leaves them alone.
    qputenv("QT_NO_GLIB", "1");
    if (platform == QtPlatform::xcb) waitForDisplay();

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zanifa"));
    QApplication::setApplicationVersion(QStringLiteral(ZANIFA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.zanifa.Zanifa"));
    QApplication::setQuitOnLastWindowClosed(false);
    chooseLanguage(qapp);
    QApplication::setWindowIcon(Symbols::productIcon());
    // SIGTERM (logout) and SIGINT end the event loop, so the grabs are released and a run in
    // progress puts the user's clipboard back before the process goes.
    ProcessLife::handleSignals([] { QCoreApplication::quit(); });
    ProcessLife::handleXConnectionLoss(argv);
    ProcessLife::setBeforeRestart([&instance] { instance.release(); });

    int status = 0;
    {
        App app(choice);
        instance.listen([&app](const QString& token) {
            // Qt's Wayland windows activate with the token in the environment, once.
            if (!token.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland"))
                qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
            app.showSettings();
        });
        app.launch();
        status = qapp.exec();
        ProcessLife::endingNormally();
    }
    // A key typed just before quitting is written in the background; let it reach the key store.
    SettingsModel::waitForKeyWrites(2000);
    return status;
}

}  // namespace zanifa
