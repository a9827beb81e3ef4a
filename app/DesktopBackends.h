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
    // Off in tests that must not start the keyboard guard.
    bool startGuard = true;
};

// The compositors of this session, asked for real: sway on its socket, KWin and GNOME Shell on
// the session bus (a bus that is not configured is not started).
CompositorAnswers sessionCompositors();

// Makes the backend `choice` names, on the Qt main thread after the QApplication exists. A
// backend this build does not have serves the XWayland windows through X11 instead; `choice`
// then says so (xwaylandOnly, with the reason).
std::unique_ptr<DesktopBackend> makeDesktopBackend(BackendChoice& choice, const BackendNeeds& needs);

}  // namespace zanifa
