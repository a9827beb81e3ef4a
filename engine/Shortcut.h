#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "Mods.h"

namespace zanifa {

// The hotkey. Key codes are positional virtual key codes (15 is the key labelled R on a US
// keyboard, 96 is F5); the desktop shell translates X keycodes into them.
struct Shortcut {
    int64_t keyCode = 15;
    Mods mods = Mods::of({Mods::command(), Mods::option()});

    static constexpr int64_t defaultKeyCode = 15;
    static constexpr int64_t defaultMods = 6;
    static Shortcut defaultShortcut() { return Shortcut{}; }

    // "Ctrl+Alt+R" style: modifiers in the order Ctrl, Alt, Shift, Super, then the key name.
    std::string display() const;

    // The message why this combination cannot be a hotkey, in the current language, or none.
    static std::optional<std::string> problem(int64_t code, Mods mods);

    // Key code → name, the same in both languages (76 entries).
    static const std::map<int64_t, std::string>& keyNames();
    // F1–F19.
    static const std::set<int64_t>& functionKeys();
    // The key's display name, "key N" / "клавиша N" when it has none.
    static std::string keyName(int64_t code);

    bool operator==(const Shortcut&) const = default;
};

}  // namespace zanifa
