#include "DesktopBackends.h"

#include "X11Backend.h"  // before Xlib, whose Status macro it would meet

#include <gio/gio.h>

#include "GnomeBackend.h"
#include "GnomeExtensionCheck.h"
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

}  // namespace

CompositorAnswers sessionCompositors() {
    CompositorAnswers answers;
    answers.sway = [](const std::string& socket) {
        std::unique_ptr<SwayIpc> ipc = SwayIpc::connect(socket);
        return ipc && ipc->request(swayipc::getVersion, {}, 0.5).has_value();
    };
    answers.kwin = [] { return sessionBusHasName("org.kde.KWin"); };
    // GNOME Shell is served only through our extension: asked once, for both answers.
    auto gnome = std::make_shared<std::optional<std::optional<GnomeExtensionState>>>();
    const auto gnomeState = [gnome]() -> const std::optional<GnomeExtensionState>& {
        if (!*gnome) *gnome = gnomeExtensionState();
        return **gnome;
    };
    answers.gnome = [gnomeState] { return gnomeState() && gnomeState()->answers; };
    answers.gnomeWithoutExtension = [gnomeState]() -> std::optional<std::string> {
        if (!gnomeState() || gnomeState()->answers) return std::nullopt;
        return gnomeState()->why;
    };
    return answers;
}

std::unique_ptr<DesktopBackend> makeDesktopBackend(BackendChoice& choice, const BackendNeeds& needs) {
    switch (choice.backend) {
    case Backend::x11: return makeX11(choice.xwaylandOnly, needs);
    // Each Wayland backend adds its case here as it is built.
    case Backend::gnome: {
        GnomeBackend::Options gnome;
        gnome.log = needs.log;
        gnome.listedApps = [snapshot = needs.settings] { return snapshot->flowConfig().apps; };
        return std::make_unique<GnomeBackend>(std::move(gnome));
    }
    case Backend::sway:
    case Backend::kwin: break;
    }
    choice.reason = std::string(backendName(choice.backend)) + " backend not built in (" + choice.reason +
                    "), XWayland windows only";
    choice.backend = Backend::x11;
    choice.xwaylandOnly = true;
    return makeX11(true, needs);
}

}  // namespace zanifa
