#include "DesktopBackends.h"

#include <cstdlib>

#include "X11Backend.h"  // before Xlib, whose Status macro it would meet

#include <gio/gio.h>

#include "KWinBackend.h"
#include "ProcessLife.h"
#include "SessionBus.h"
#include "SettingsModel.h"
#include "SettingsSnapshot.h"
#include "SwayIpc.h"

namespace zanifa {
namespace {

// Whether `name` has an owner on the session bus; never starts a bus or the service.
bool sessionBusHasName(const char* name) {
    if (!sessionBusReachable()) return false;
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        if (err) g_error_free(err);
        return false;
    }
    // The shared connection would otherwise end the process when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000,
                                                  nullptr, &err);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    if (err) g_error_free(err);
    g_object_unref(bus);
    return owned;
}

std::unique_ptr<DesktopBackend> makeX11(bool xwaylandOnly, const BackendNeeds& needs) {
    X11Backend::Needs x11;
    x11.log = needs.log;
    x11.hotkey = [snapshot = needs.settings] { return snapshot->hotkey(); };
    x11.guardStarted = [](int pid, int socket) { ProcessLife::setGuard(pid, socket); };
    x11.xwaylandOnly = xwaylandOnly;
    x11.startGuard = needs.startGuard;
    auto backend = std::make_unique<X11Backend>(std::move(x11));
    // One X connection for the running applications: the settings window follows the tap's.
    SettingsModel::useWorkspace(backend->workspace());
    return backend;
}

std::unique_ptr<DesktopBackend> makeKWin(BackendChoice& choice, const BackendNeeds& needs) {
    KWinBackend::Options options;
    options.log = needs.log;
    // TEMPORARY until the layer-shell HUD is shared.
    struct LogHUD : HUDPresenter {
        std::function<void(const std::string&)> log;
        void show(const std::string& text, std::optional<double>) override { log("hud: " + text); }
        void hide() override {}
    };
    auto hud = std::make_shared<LogHUD>();
    hud->log = needs.log;
    options.hud = hud;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) options.recordPath = std::string(runtime) + "/zanifa-kwin-held";
    std::string why;
    if (std::unique_ptr<KWinBackend> backend = KWinBackend::create(std::move(options), &why)) return backend;
    choice.reason += "; the KWin backend cannot start: " + why + ", XWayland windows only";
    choice.backend = Backend::x11;
    choice.xwaylandOnly = true;
    return makeX11(true, needs);
}

}  // namespace

CompositorAnswers sessionCompositors() {
    CompositorAnswers answers;
    answers.sway = [](const std::string& socket) {
        std::unique_ptr<SwayIpc> ipc = SwayIpc::connect(socket);
        return ipc && ipc->request(swayipc::getVersion, {}, 0.5).has_value();
    };
    answers.kwin = [] { return sessionBusHasName("org.kde.KWin"); };
    answers.gnome = [] { return sessionBusHasName("org.gnome.Shell"); };
    return answers;
}

std::unique_ptr<DesktopBackend> makeDesktopBackend(BackendChoice& choice, const BackendNeeds& needs) {
    switch (choice.backend) {
    case Backend::x11: return makeX11(choice.xwaylandOnly, needs);
    // Each Wayland backend adds its case here as it is built.
    case Backend::kwin: return makeKWin(choice, needs);
    case Backend::sway:
    case Backend::gnome: break;
    }
    choice.reason = std::string(backendName(choice.backend)) + " backend not built in (" + choice.reason +
                    "), XWayland windows only";
    choice.backend = Backend::x11;
    choice.xwaylandOnly = true;
    return makeX11(true, needs);
}

}  // namespace zanifa
