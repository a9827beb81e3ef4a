#pragma once

#include <functional>
#include <memory>
#include <string>

#include "BackendProbe.h"
#include "DesktopBackend.h"

namespace zanifa {

class SettingsSnapshot;

// What any backend may need from the program.
struct BackendNeeds {
    std::function<void(const std::string&)> log;
    // The settings in memory: the hotkey and the listed applications, read on the backends' threads.
    std::shared_ptr<SettingsSnapshot> settings;
};

// The compositors of this session, asked for real: sway on its socket, KWin and GNOME Shell on
// the session bus (a bus that is not configured is not started).
CompositorAnswers sessionCompositors();

enum class QtPlatform { xcb, wayland };

// Where Qt's own windows live. On X11, also with only XWayland windows to serve: the HUD is placed
// in X coordinates beside them. Natively on Wayland where a Wayland backend serves, or no X
// display is there to wait for.
QtPlatform qtPlatformFor(const BackendChoice& choice, const SessionEnvironment& env);

// A backend this build does not have becomes X11 for the XWayland windows (xwaylandOnly, with
// the reason). Call it before qtPlatformFor().
void settleChoice(BackendChoice& choice);

// Makes the backend `choice` names (settled first), on the Qt main thread after the QApplication
// exists.
std::unique_ptr<DesktopBackend> makeDesktopBackend(BackendChoice& choice, const BackendNeeds& needs);
using BackendMaker = std::function<std::unique_ptr<DesktopBackend>(BackendChoice& choice, const BackendNeeds& needs)>;

// The backend's list of running applications, or where it has none the X11 windows (XWayland's
// in a Wayland session; empty without an X display).
std::shared_ptr<RunningApps> runningAppsOf(DesktopBackend& backend);

}  // namespace zanifa
