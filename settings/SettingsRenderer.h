#pragma once

#include <functional>
#include <string>
#include <vector>

#include "SettingsTab.h"

namespace zanifa {

class SettingsModel;

// The pictures --render-settings draws: each shot is a section of the settings window in a state
// set up on a fresh preview model.
struct RenderShot {
    std::string name;
    SettingsTab tab;
    std::function<void(SettingsModel&)> adjust;
};

namespace SettingsRenderer {

std::vector<RenderShot> ordinaryShots();
std::vector<RenderShot> marketingShots();
// 820 for the "-full" shots, 640 for the marketing "model", 520 otherwise.
int heightOf(const std::string& name, bool marketing);
// "settings-<name>-<appearance>.png", or "<name>.png" for the marketing series.
std::string fileName(const std::string& name, bool marketing, bool dark);

}  // namespace SettingsRenderer

// --render-settings: draws both series' pictures into the directory (see app/Modes.h).
int renderSettingsMode(const std::string& dir, bool marketing);

}  // namespace zanifa
