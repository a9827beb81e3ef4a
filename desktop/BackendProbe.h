#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zanifa {

enum class Backend {
    x11,   // the X11 tap, keys and clipboard
    sway,  // sway's IPC bindings, a virtual keyboard and data control
    kwin,  // KWin's global shortcuts, fake input and data control
    gnome, // our GNOME Shell extension over the session bus
};

// The variables the choice is made from, as the session sets them (empty when unset).
struct SessionEnvironment {
    std::string sessionType;     // XDG_SESSION_TYPE
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string display;         // DISPLAY
    std::string swaySocket;      // SWAYSOCK
    static SessionEnvironment current();
};

struct BackendChoice {
    Backend backend = Backend::x11;
    // A Wayland session no backend serves: only XWayland windows get Zanifa.
    bool xwaylandOnly = false;
    std::string reason;  // for the log
};

// How each compositor is asked whether it runs this session; an empty one is never asked.
struct CompositorAnswers {
    std::function<bool(const std::string& socket)> sway;  // asked with SWAYSOCK's path
    std::function<bool()> kwin;                            // org.kde.KWin on the session bus
    std::function<bool()> gnome;                           // our GNOME Shell extension on the session bus
    // GNOME Shell runs without our extension answering: why (not installed, off…); none when
    // GNOME Shell is not there.
    std::function<std::optional<std::string>()> gnomeWithoutExtension;
};

// Picks the backend for this session: an X11 session → X11; a Wayland session → the first
// compositor that answers (sway, KWin, GNOME Shell), else X11 for the XWayland windows.
BackendChoice probeBackend(const SessionEnvironment& env, const CompositorAnswers& answers);

const char* backendName(Backend backend);

}  // namespace zanifa
