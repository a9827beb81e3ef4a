#pragma once

#include <optional>
#include <string>

namespace zanifa {

// Whether our Shell extension serves this GNOME session; when it does not, why and what to do.
struct GnomeExtensionState {
    bool answers = false;  // loaded, enabled and of this program's version
    std::string why;       // for the log
    std::string advice;    // for the person, in the current language
};

// Asks GNOME Shell on the session bus (never starting a bus or a service); none when GNOME
// Shell is not there.
std::optional<GnomeExtensionState> gnomeExtensionState();

// The advice for a shell that reports the extension in this state (org.gnome.Shell.Extensions:
// 1 enabled, 2 disabled, 3 error, 4 out of date, 6 initialized; none: the shell does not know
// it), given whether its files are installed.
GnomeExtensionState gnomeExtensionAdvice(std::optional<int> state, bool installed);

}  // namespace zanifa
