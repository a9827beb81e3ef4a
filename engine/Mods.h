#pragma once

#include <cstdint>
#include <initializer_list>

namespace zanifa {

// A set of modifier keys. The bits are the ones the settings file keeps for the hotkey.
// On Linux: command = Ctrl, option = Alt, control = Super, shift = Shift.
struct Mods {
    int64_t rawValue = 0;

    static constexpr int64_t shiftBit = 1;
    static constexpr int64_t commandBit = 2;
    static constexpr int64_t optionBit = 4;
    static constexpr int64_t controlBit = 8;

    constexpr Mods() = default;
    constexpr explicit Mods(int64_t raw) : rawValue(raw) {}

    static constexpr Mods shift() { return Mods(shiftBit); }
    static constexpr Mods command() { return Mods(commandBit); }
    static constexpr Mods option() { return Mods(optionBit); }
    static constexpr Mods control() { return Mods(controlBit); }

    static constexpr Mods of(std::initializer_list<Mods> members) {
        Mods m;
        for (Mods x : members) m.rawValue |= x.rawValue;
        return m;
    }

    constexpr bool empty() const { return rawValue == 0; }
    constexpr bool contains(Mods m) const { return (rawValue & m.rawValue) == m.rawValue; }
    constexpr bool intersects(Mods m) const { return (rawValue & m.rawValue) != 0; }
    constexpr void insert(Mods m) { rawValue |= m.rawValue; }
    constexpr void remove(Mods m) { rawValue &= ~m.rawValue; }
    constexpr Mods operator|(Mods m) const { return Mods(rawValue | m.rawValue); }
    constexpr Mods operator&(Mods m) const { return Mods(rawValue & m.rawValue); }
    constexpr bool operator==(const Mods&) const = default;
};

}  // namespace zanifa
