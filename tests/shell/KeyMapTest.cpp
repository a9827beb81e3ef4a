#include <gtest/gtest.h>

#include "KeyMap.h"

namespace zanifa {
namespace {

struct KeyCase {
    int evdev;
    int64_t code;
    const char* name;
};
inline void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name << " (evdev " << c.evdev << ")"; }

class KeyTranslation : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTranslation, MapsEvdevToThePositionalCodeAndBack) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(KeyMap::virtualFromEvdev(c.evdev), c.code) << c.name;
    EXPECT_EQ(KeyMap::virtualFromXKeycode(c.evdev + 8), c.code) << c.name;
    EXPECT_EQ(KeyMap::xKeycodeFromVirtual(c.code), c.evdev + 8) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTranslation,
                         ::testing::ValuesIn(std::vector<KeyCase>{
                             {30, 0, "A"},          {31, 1, "S"},       {32, 2, "D"},
                             {46, 8, "C"},          {47, 9, "V"},       {19, 15, "R"},
                             {28, 36, "Return"},    {96, 76, "keypad Enter"},
                             {1, 53, "Esc"},        {15, 48, "Tab"},    {57, 49, "Space"},
                             {14, 51, "Backspace"}, {63, 96, "F5"},     {59, 122, "F1"},
                             {105, 123, "Left"},    {106, 124, "Right"}, {108, 125, "Down"},
                             {103, 126, "Up"},      {2, 18, "1"},       {11, 29, "0"},
                             {183, 105, "F13"},     {240, 1240, "unnamed key"},
                         }));

TEST(KeyTranslation, EveryXKeycodeComesBackFromItsVirtualCode) {
    for (int x = 8; x < 256; ++x) {
        int64_t code = KeyMap::virtualFromXKeycode(x);
        EXPECT_EQ(KeyMap::xKeycodeFromVirtual(code), x) << "X keycode " << x << " → " << code;
    }
}

TEST(KeyTranslation, CodesNoKeyProducesHaveNoKeycode) {
    EXPECT_EQ(KeyMap::xKeycodeFromVirtual(52), std::nullopt);    // no key sits there
    EXPECT_EQ(KeyMap::xKeycodeFromVirtual(1030), std::nullopt);  // evdev 30 is A, code 0
    EXPECT_EQ(KeyMap::xKeycodeFromVirtual(-1), std::nullopt);
}

struct ModsCase {
    unsigned state;
    int64_t raw;
    const char* what;
};
inline void PrintTo(const ModsCase& c, std::ostream* os) { *os << c.what; }

class XModifiers : public ::testing::TestWithParam<ModsCase> {};

TEST_P(XModifiers, KeepOnlyShiftCtrlAltSuper) {
    const ModsCase& c = GetParam();
    EXPECT_EQ(KeyMap::modsFromX(c.state).rawValue, c.raw) << c.what;
}

constexpr unsigned shiftBit = 1, lockBit = 2, ctrlBit = 4, mod1 = 8, mod2 = 16, mod3 = 32, mod4 = 64, mod5 = 128;

INSTANTIATE_TEST_SUITE_P(States, XModifiers,
                         ::testing::ValuesIn(std::vector<ModsCase>{
                             {0, 0, "none"},
                             {shiftBit, Mods::shiftBit, "Shift"},
                             {ctrlBit, Mods::commandBit, "Ctrl"},
                             {mod1, Mods::optionBit, "Alt"},
                             {mod4, Mods::controlBit, "Super"},
                             {lockBit | mod2, 0, "Caps Lock and Num Lock"},
                             {mod5, 0, "AltGr"},
                             {mod3, 0, "unused Mod3"},
                             {ctrlBit | mod1 | lockBit | mod2 | mod5, 6, "Ctrl+Alt with the locks and AltGr"},
                             {shiftBit | ctrlBit | mod1 | mod4, 15, "all four"},
                         }));

TEST(XModifiers, FollowTheModifierMap) {
    KeyMap::ModifierLayout layout;
    layout.alt = mod3;
    layout.numLock = mod1;
    EXPECT_EQ(KeyMap::modsFromX(mod1, layout), Mods());
    EXPECT_EQ(KeyMap::modsFromX(mod3 | ctrlBit, layout), Mods::of({Mods::option(), Mods::command()}));
    EXPECT_EQ(layout.lockMasks(), lockBit | mod1);
    for (int64_t raw = 0; raw < 16; ++raw)
        EXPECT_EQ(KeyMap::modsFromX(KeyMap::xStateFromMods(Mods(raw), layout), layout), Mods(raw)) << raw;
}

TEST(QtModifiers, MapLikeTheKeyboard) {
    EXPECT_EQ(KeyMap::modsFromQt(Qt::ControlModifier), Mods::command());
    EXPECT_EQ(KeyMap::modsFromQt(Qt::AltModifier), Mods::option());
    EXPECT_EQ(KeyMap::modsFromQt(Qt::MetaModifier), Mods::control());
    EXPECT_EQ(KeyMap::modsFromQt(Qt::ShiftModifier), Mods::shift());
    EXPECT_EQ(KeyMap::modsFromQt(Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier),
              Mods(6));
}

}  // namespace
}  // namespace zanifa
