/*
 * Chooses the desktop backend from the session's variables and from what the compositors answer.
 * The variables are tested first, so an X11 session asks no compositor at all. On Wayland the
 * first positive answer wins, and without one the X11 backend is returned, marked as reaching
 * XWayland windows only.
 */
#include "BackendProbe.h"

#include <cstdlib>

namespace zanifa {
namespace {

// getenv gives null for an unset variable, which a std::string cannot be built from; unset and
// empty become the same here.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

SessionEnvironment SessionEnvironment::current() {
    return {variable("XDG_SESSION_TYPE"), variable("WAYLAND_DISPLAY"), variable("DISPLAY"),
            variable("SWAYSOCK")};
}

BackendChoice probeBackend(const SessionEnvironment& env, const CompositorAnswers& answers) {
    // A compositor nested in an X11 session (WAYLAND_DISPLAY set there too) is not the session.
    if (env.sessionType == "x11") return {Backend::x11, false, "X11 session"};
    bool wayland = env.sessionType == "wayland" || !env.waylandDisplay.empty();
    if (!wayland) return {Backend::x11, false, env.display.empty() ? "no display yet" : "X11 display"};
    // The callback is tested before the call because calling an empty std::function throws.
    if (!env.swaySocket.empty() && answers.sway && answers.sway(env.swaySocket))
        return {Backend::sway, false, "sway answers on SWAYSOCK"};
    if (answers.kwin && answers.kwin()) return {Backend::kwin, false, "KWin answers on the session bus"};
    if (answers.gnome && answers.gnome())
        return {Backend::gnome, false, "Zanifa's GNOME Shell extension answers on the session bus"};
    std::string why = env.swaySocket.empty() ? "Wayland session without a supported compositor"
                                             : "SWAYSOCK set but sway does not answer";
    // A more exact reason from GNOME replaces the general one; it changes only the text, not the
    // choice.
    if (answers.gnomeWithoutExtension)
        if (const auto without = answers.gnomeWithoutExtension()) why = "GNOME Shell, but " + *without;
    return {Backend::x11, true, why + (env.display.empty() ? ", no XWayland display" : ", XWayland windows only")};
}

const char* backendName(Backend backend) {
    switch (backend) {
    case Backend::x11: return "x11";
    case Backend::sway: return "sway";
    case Backend::kwin: return "kwin";
    case Backend::gnome: return "gnome";
    }
    return "x11";
}

}  // namespace zanifa
