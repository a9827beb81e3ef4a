#pragma once

#include <string>

namespace zanifa {

// The tray application; returns when its event loop ends.
int runApplication(int argc, char** argv);
// Draws the settings panes into PNG files in the directory, printing each path written.
int renderSettingsMode(const std::string& dir, bool marketing);

}  // namespace zanifa
