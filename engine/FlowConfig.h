#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "Shortcut.h"
#include "Trigger.h"

namespace zanifa {

// What the engine needs to decide about one key. Built fresh by the configuration provider for
// every decision; the engine never keeps one.
struct FlowConfig {
    bool enabled = true;
    bool autoOn = true;
    std::set<std::string> apps;
    int64_t minWords = 4;
    Trigger trigger = Trigger::enter;
    Shortcut shortcut;
    bool shortcutPaused = false;
};

}  // namespace zanifa
