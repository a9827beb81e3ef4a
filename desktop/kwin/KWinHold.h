#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "KeyHold.h"
#include "Mods.h"

namespace zanifa::kwinkeys {

// A key as the engine is asked about it when its shortcut fires.
struct Press {
    int64_t code = 0;
    Mods mods;
    bool operator==(const Press&) const = default;
};

// The modifier combinations held for a key the engine swallows with any modifiers: Shift, Ctrl
// and Alt and their mixes. Super is left out: its combinations with Enter are the desktop's own.
constexpr Mods anyModsCombinations[] = {
    Mods(), Mods::shift(), Mods::command(), Mods::option(),
    Mods::of({Mods::shift(), Mods::command()}), Mods::of({Mods::shift(), Mods::option()}),
    Mods::of({Mods::command(), Mods::option()}), Mods::of({Mods::shift(), Mods::command(), Mods::option()}),
};

// The name of the key at an engine key code ("Return", "KP_Enter", "Escape", or the keysym of
// that key's place on the first layout, "r"); none for a key without one.
std::optional<std::string> keyName(int64_t code);

// The shortcut name of a key with modifiers ("Ctrl+Alt+r"); none for a key without a name.
std::optional<std::string> shortcutName(int64_t code, Mods mods);

// The shortcuts that hold the keys of `hold`, the watched ones among them, by the names KWinShortcuts takes ("Ctrl+Alt+r",
// "Shift+Return"), each with what the engine is asked when it fires. Keys without a name are
// left out.
std::map<std::string, Press> shortcutsFor(const KeyHold& hold);

}  // namespace zanifa::kwinkeys
