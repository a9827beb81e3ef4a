#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/qnamespace.h>

#include "Mods.h"

namespace zanifa {

// Translation between the keyboard's physical keys and the engine's positional virtual key
// codes (0 A, 1 S, … 15 R, 36 Return, 76 keypad Enter, 53 Esc, 96 F5). Position, not layout:
// the same key gives the same code whatever XKB group is active.
namespace KeyMap {

// X keycodes are evdev codes shifted by 8.
constexpr int xKeycodeOffset = 8;
// Keys the table does not know get this plus their evdev code.
constexpr int64_t unnamedBase = 1000;

int64_t virtualFromEvdev(int evdev);
int64_t virtualFromXKeycode(int xKeycode);
// The inverse; none for codes no key produces.
std::optional<int> evdevFromVirtual(int64_t code);
std::optional<int> xKeycodeFromVirtual(int64_t code);

// Which X modifier bits stand for what, read from the server's modifier map. The defaults are
// the usual XKB layout (Alt on Mod1, Num Lock on Mod2, Super on Mod4, ISO_Level3 on Mod5).
struct ModifierLayout {
    unsigned alt = 1u << 3;
    unsigned super = 1u << 6;
    unsigned numLock = 1u << 4;
    unsigned scrollLock = 0;
    unsigned level3 = 1u << 7;
    // The lock bits a grab must be repeated for: Caps Lock, Num Lock, Scroll Lock.
    unsigned lockMasks() const;
    bool operator==(const ModifierLayout&) const = default;
};

// Shift → shift, Control → command, Alt → option, Super → control; locks and AltGr dropped.
Mods modsFromX(unsigned state, const ModifierLayout& layout = {});
// The X modifier bits for a Mods value (the inverse, for grabs).
unsigned xStateFromMods(Mods mods, const ModifierLayout& layout = {});
// For key events seen by Qt widgets: Control → command, Alt → option, Meta → control.
Mods modsFromQt(Qt::KeyboardModifiers modifiers);

}  // namespace KeyMap
}  // namespace zanifa
