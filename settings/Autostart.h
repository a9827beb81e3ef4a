#pragma once

#include <QString>

namespace zanifa {

// "Start at login": the desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart/app.zanifa.Zanifa.desktop). The state is read from the file every
// time, so a change made by the desktop's own autostart settings shows.
namespace Autostart {

QString filePath();
// The entry exists and is not switched off (Hidden=true, or X-GNOME-Autostart-enabled=false).
bool enabled();
// Writes the entry (starting this program's binary) or removes it; false when that failed.
bool setEnabled(bool on);

}  // namespace Autostart
}  // namespace zanifa
