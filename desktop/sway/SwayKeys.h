#pragma once

#include <set>
#include <string>
#include <vector>

#include "KeyHold.h"
#include "Mods.h"

namespace zanifa::swaykeys {

// A held key in sway's key syntax: `symbol` (the key's keysym name) with the modifiers, e.g.
// "Shift+Ctrl+Mod1+Return". A key held with any modifiers becomes every combination of Shift,
// Ctrl, Alt and Super (the ones the engine tells apart).
std::set<std::string> bindings(const std::string& symbol, const HeldKey& key);
// A binding event's modifiers (sway's xkb names) as the engine's; lock modifiers ignored.
Mods mods(const std::vector<std::string>& modifiers);

}  // namespace zanifa::swaykeys
