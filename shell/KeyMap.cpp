#include "KeyMap.h"

#include <array>
#include <map>
#include <utility>

namespace zanifa::KeyMap {
namespace {

// evdev code (linux/input-event-codes.h) → the virtual code of the key in the same place.
constexpr std::pair<int, int64_t> table[] = {
    {1, 53},    // Esc
    {2, 18},    {3, 19},   {4, 20},  {5, 21},  {6, 23},  {7, 22},  {8, 26},  {9, 28},
    {10, 25},   {11, 29},  // 1 … 9, 0
    {12, 27},   // minus
    {13, 24},   // equal
    {14, 51},   // Backspace
    {15, 48},   // Tab
    {16, 12},   {17, 13},  {18, 14}, {19, 15}, {20, 17}, {21, 16}, {22, 32}, {23, 34},
    {24, 31},   {25, 35},  // Q W E R T Y U I O P
    {26, 33},   {27, 30},  // [ ]
    {28, 36},   // Return
    {29, 55},   // left Ctrl: the primary shortcut modifier, where Command sits
    {30, 0},    {31, 1},   {32, 2},  {33, 3},  {34, 5},  {35, 4},  {36, 38}, {37, 40},
    {38, 37},   // A S D F G H J K L
    {39, 41},   {40, 39},  {41, 50}, // ; ' `
    {42, 56},   // left Shift
    {43, 42},   // backslash
    {44, 6},    {45, 7},   {46, 8},  {47, 9},  {48, 11}, {49, 45}, {50, 46}, // Z X C V B N M
    {51, 43},   {52, 47},  {53, 44}, // , . /
    {54, 60},   // right Shift
    {55, 67},   // keypad *
    {56, 58},   // left Alt
    {57, 49},   // Space
    {58, 57},   // Caps Lock
    {59, 122},  {60, 120}, {61, 99}, {62, 118}, {63, 96}, {64, 97}, {65, 98}, {66, 100},
    {67, 101},  {68, 109}, // F1 … F10
    {69, 71},   // Num Lock, where keypad Clear sits
    {71, 89},   {72, 91},  {73, 92}, // keypad 7 8 9
    {74, 78},   // keypad -
    {75, 86},   {76, 87},  {77, 88}, // keypad 4 5 6
    {78, 69},   // keypad +
    {79, 83},   {80, 84},  {81, 85}, {82, 82}, // keypad 1 2 3 0
    {83, 65},   // keypad .
    {86, 10},   // the ISO key left of Z
    {87, 103},  {88, 111}, // F11 F12
    {89, 94},   // Ro
    {96, 76},   // keypad Enter
    {97, 54},   // right Ctrl
    {98, 75},   // keypad /
    {100, 61},  // right Alt
    {102, 115}, // Home
    {103, 126}, // Up
    {104, 116}, // Page Up
    {105, 123}, // Left
    {106, 124}, // Right
    {107, 119}, // End
    {108, 125}, // Down
    {109, 121}, // Page Down
    {110, 114}, // Insert, where Help sits
    {111, 117}, // Delete
    {113, 74},  {114, 73}, {115, 72}, // Mute, Volume down, Volume up
    {117, 81},  // keypad =
    {121, 95},  // keypad comma
    {124, 93},  // Yen
    {125, 59},  // left Super
    {126, 62},  // right Super
    {183, 105}, {184, 107}, {185, 113}, {186, 106}, {187, 64}, {188, 79}, {189, 80},
    {190, 90},  // F13 … F20
};

struct Tables {
    std::map<int, int64_t> toVirtual;
    std::map<int64_t, int> toEvdev;
    Tables() {
        for (auto [evdev, code] : table) {
            toVirtual.emplace(evdev, code);
            toEvdev.emplace(code, evdev);
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

constexpr unsigned shiftMask = 1u << 0;
constexpr unsigned capsLockMask = 1u << 1;
constexpr unsigned controlMask = 1u << 2;

}  // namespace

int64_t virtualFromEvdev(int evdev) {
    const auto& m = tables().toVirtual;
    auto it = m.find(evdev);
    return it != m.end() ? it->second : unnamedBase + evdev;
}

int64_t virtualFromXKeycode(int xKeycode) { return virtualFromEvdev(xKeycode - xKeycodeOffset); }

std::optional<int> evdevFromVirtual(int64_t code) {
    const auto& m = tables().toEvdev;
    if (auto it = m.find(code); it != m.end()) return it->second;
    if (code >= unnamedBase && code < unnamedBase + 248) {
        int evdev = static_cast<int>(code - unnamedBase);
        // A code the table gives another number to is no key's code.
        if (!tables().toVirtual.count(evdev)) return evdev;
    }
    return std::nullopt;
}

std::optional<int> xKeycodeFromVirtual(int64_t code) {
    auto evdev = evdevFromVirtual(code);
    if (!evdev) return std::nullopt;
    return *evdev + xKeycodeOffset;
}

unsigned ModifierLayout::lockMasks() const { return capsLockMask | numLock | scrollLock; }

Mods modsFromX(unsigned state, const ModifierLayout& layout) {
    Mods m;
    if (state & shiftMask) m.insert(Mods::shift());
    if (state & controlMask) m.insert(Mods::command());
    if (layout.alt && (state & layout.alt)) m.insert(Mods::option());
    if (layout.super && (state & layout.super)) m.insert(Mods::control());
    return m;
}

unsigned xStateFromMods(Mods mods, const ModifierLayout& layout) {
    unsigned state = 0;
    if (mods.contains(Mods::shift())) state |= shiftMask;
    if (mods.contains(Mods::command())) state |= controlMask;
    if (mods.contains(Mods::option())) state |= layout.alt;
    if (mods.contains(Mods::control())) state |= layout.super;
    return state;
}

Mods modsFromQt(Qt::KeyboardModifiers modifiers) {
    Mods m;
    if (modifiers & Qt::ShiftModifier) m.insert(Mods::shift());
    if (modifiers & Qt::ControlModifier) m.insert(Mods::command());
    if (modifiers & Qt::AltModifier) m.insert(Mods::option());
    if (modifiers & Qt::MetaModifier) m.insert(Mods::control());
    return m;
}

}  // namespace zanifa::KeyMap
