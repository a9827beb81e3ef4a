/*
 * Names a hotkey for display and decides whether a key with its modifiers may serve as one. Both
 * work on positional key codes: display() looks the code up in the name table, while problem()
 * tests the modifiers first and the reserved combinations second.
 */
#include "Shortcut.h"

#include "L10n.h"

namespace zanifa {

const std::map<int64_t, std::string>& Shortcut::keyNames() {
    static const std::map<int64_t, std::string> names = {
        {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"}, {5, "G"}, {6, "Z"}, {7, "X"}, {8, "C"},
        {9, "V"}, {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"}, {17, "T"},
        {31, "O"}, {32, "U"}, {34, "I"}, {35, "P"}, {37, "L"}, {38, "J"}, {40, "K"}, {45, "N"},
        {46, "M"},
        {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {25, "9"}, {26, "7"},
        {28, "8"}, {29, "0"},
        {24, "="}, {27, "-"}, {30, "]"}, {33, "["}, {39, "'"}, {41, ";"}, {42, "\\"}, {43, ","},
        {44, "/"}, {47, "."}, {50, "`"},
        {48, "Tab"}, {49, "Space"}, {36, "Enter"}, {76, "Keypad Enter"}, {51, "Backspace"},
        {53, "Esc"},
        {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"},
        {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"}, {98, "F7"},
        {100, "F8"}, {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"},
        {107, "F14"}, {113, "F15"}, {106, "F16"}, {64, "F17"}, {79, "F18"}, {80, "F19"},
    };
    return names;
}

// Membership lets a key pass problem() with no modifier, so a code added here becomes usable as a
// bare hotkey.
const std::set<int64_t>& Shortcut::functionKeys() {
    static const std::set<int64_t> keys = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                           103, 111, 105, 107, 113, 106, 64, 79, 80};
    return keys;
}

std::string Shortcut::keyName(int64_t code) {
    const auto& names = keyNames();
    if (auto it = names.find(code); it != names.end()) return it->second;
    // Code 10 has no entry, so it reads "key 10" in English.
    return L10n::pick("key ", "клавиша ") + std::to_string(code);
}

// The default shortcut, code 15 with modifier bits 2 and 4, gives "Ctrl+Alt+R".
std::string Shortcut::display() const {
    std::string out;
    if (mods.contains(Mods::command())) out += "Ctrl+";
    if (mods.contains(Mods::option())) out += "Alt+";
    if (mods.contains(Mods::shift())) out += "Shift+";
    if (mods.contains(Mods::control())) out += "Super+";
    return out + keyName(keyCode);
}

std::optional<std::string> Shortcut::problem(int64_t code, Mods mods) {
    // Shift is left out on purpose: Shift+A is refused like a plain A, while F5 passes with or
    // without Shift.
    Mods primary = Mods::of({Mods::command(), Mods::option(), Mods::control()});
    if (!mods.intersects(primary) && !functionKeys().count(code)) {
        return L10n::pick("Add Ctrl, Alt or Super — a single key won't work",
                          "Добавьте Ctrl, Alt или Super — одной клавишей нельзя");
    }
    static const std::map<int64_t, std::string> reserved = {
        {8, "Ctrl+C"}, {9, "Ctrl+V"}, {7, "Ctrl+X"}, {0, "Ctrl+A"},
        {6, "Ctrl+Z"}, {12, "Ctrl+Q"}, {13, "Ctrl+W"}, {48, "Ctrl+Tab"},
    };
    // An exact match, not contains(): Ctrl+C is refused, but Ctrl+Shift+C and Ctrl+Alt+C remain
    // available.
    if (mods == Mods::command()) {
        if (auto it = reserved.find(code); it != reserved.end()) {
            return it->second + L10n::pick(" is reserved by the system — choose another shortcut",
                                           " нужно системе — выберите другое сочетание");
        }
    }
    return std::nullopt;
}

}  // namespace zanifa
