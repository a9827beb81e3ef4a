#include "DesktopBackends.h"

#include "X11Backend.h"  // before Xlib, whose Status macro it would meet

#include <cstdlib>
#include <gio/gio.h>
#include <map>

#include "GnomeBackend.h"
#include "GnomeExtensionCheck.h"
#include "KWinBackend.h"
#include "ProcessLife.h"
#include "SessionBus.h"
#include "SettingsSnapshot.h"
#include "SwayBackend.h"
#include "SwayIpc.h"
#include "Workspace.h"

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
    return std::make_unique<X11Backend>(std::move(x11));
}

// sway, or none (with `why`) when sway or a protocol it needs does not answer.
std::unique_ptr<DesktopBackend> makeSway(const BackendNeeds& needs, std::string* why) {
    SwayBackend::Options options;
    options.log = needs.log;
    options.startGuard = true;
    options.guardStarted = [](int pid, int socket) { ProcessLife::setGuard(pid, socket); };
    return SwayBackend::create(std::move(options), why);
}

// KWin, or none (with `why`) when KWin or a protocol it needs does not answer.
std::unique_ptr<DesktopBackend> makeKWin(const BackendNeeds& needs, std::string* why) {
    KWinBackend::Options options;
    options.log = needs.log;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) options.recordPath = std::string(runtime) + "/zanifa-kwin-held";
    options.startGuard = true;
    options.guardStarted = [](int pid, int socket) { ProcessLife::setGuard(pid, socket); };
    return KWinBackend::create(std::move(options), why);
}

// GNOME Shell through our extension (the probe found it answering).
std::unique_ptr<DesktopBackend> makeGnome(const BackendNeeds& needs, std::string*) {
    GnomeBackend::Options options;
    options.log = needs.log;
    options.listedApps = [snapshot = needs.settings] { return snapshot->flowConfig().apps; };
    return std::make_unique<GnomeBackend>(std::move(options));
}

// Each makes its backend, or none (with `why`) when the compositor does not provide what it needs.
using Maker = std::function<std::unique_ptr<DesktopBackend>(const BackendNeeds& needs, std::string* why)>;

// The Wayland backends of this build; each one adds its entry here.
const std::map<Backend, Maker>& waylandBackends() {
    static const std::map<Backend, Maker> built = {
        {Backend::sway, makeSway}, {Backend::kwin, makeKWin}, {Backend::gnome, makeGnome}};
    return built;
}

void serveXWaylandInstead(BackendChoice& choice, const std::string& because) {
    choice.reason = std::string(backendName(choice.backend)) + " backend " + because + " (" + choice.reason + ")";
    choice.backend = Backend::x11;
    choice.xwaylandOnly = true;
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

QtPlatform qtPlatformFor(const BackendChoice& choice, const SessionEnvironment& env) {
    if (choice.backend != Backend::x11) return QtPlatform::wayland;
    if (choice.xwaylandOnly && env.display.empty()) return QtPlatform::wayland;
    return QtPlatform::xcb;
}

void settleChoice(BackendChoice& choice) {
    if (choice.backend == Backend::x11 || waylandBackends().count(choice.backend)) return;
    serveXWaylandInstead(choice, "not built in");
}

std::shared_ptr<RunningApps> runningAppsOf(DesktopBackend& backend) {
    if (auto own = backend.runningApps()) return own;
    auto windows = std::make_shared<Workspace>();
    windows->start();
    return windows;
}

std::unique_ptr<DesktopBackend> makeDesktopBackend(BackendChoice& choice, const BackendNeeds& needs) {
    settleChoice(choice);
    if (choice.backend == Backend::x11) return makeX11(choice.xwaylandOnly, needs);
    std::string why;
    if (auto made = waylandBackends().at(choice.backend)(needs, &why)) return made;
    // Qt runs on Wayland by now; the XWayland windows are still worth serving.
    serveXWaylandInstead(choice, "did not start: " + (why.empty() ? std::string("no reason given") : why));
    return makeX11(true, needs);
}

}  // namespace zanifa
