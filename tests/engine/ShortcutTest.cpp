/*
 * Checks how key codes and modifiers turn into a shortcut's label and which combinations are
 * refused with a message. The modifier names in the code differ from the ones on screen: command
 * shows as Ctrl, option as Alt and control as Super. Tables are run in English and in Russian by
 * forcing the language before each comparison, and the shared fixture clears that choice after
 * each test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "L10n.h"
#include "Shortcut.h"

using namespace zanifa;

namespace {

// Read the tables below with the displayed names in mind: `cmd` is the Ctrl of the expected texts,
// while `ctrl` is Super.
const Mods cmd = Mods::command();
const Mods opt = Mods::option();
const Mods ctrl = Mods::control();
const Mods shift = Mods::shift();

class ShortcutTest : public testing::Test {
protected:
    // Runs after a failed assertion too, so a forced language cannot leak into the next test.
    void TearDown() override { L10n::setForced(std::nullopt); }
};

}  // namespace

TEST_F(ShortcutTest, KeyTables) {
    EXPECT_EQ(Shortcut::keyNames().size(), 76u);
    EXPECT_EQ(Shortcut::functionKeys().size(), 19u);
    std::set<std::string> functionNames;
    // at() throws for a function key that has no name, so the two tables have to agree. With 19
    // codes and 19 distinct names wanted, no name may be used twice either.
    for (int64_t code : Shortcut::functionKeys()) functionNames.insert(Shortcut::keyNames().at(code));
    std::set<std::string> want;
    for (int n = 1; n <= 19; ++n) want.insert("F" + std::to_string(n));
    EXPECT_EQ(functionNames, want);
    EXPECT_EQ(Shortcut::keyName(122), "F1");
    EXPECT_EQ(Shortcut::keyName(80), "F19");
}

TEST_F(ShortcutTest, Display) {
    struct Case { int64_t code; Mods mods; const char* en; const char* ru; };
    // The label lists modifiers in the fixed order Ctrl, Alt, Shift, Super, whatever order they
    // were given in: {ctrl, shift, opt, cmd} with code 36 gives "Ctrl+Alt+Shift+Super+Enter". A
    // code without a name, such as 10 or 52, falls back to its number, and only that fallback and
    // its word for "key" change with the language. Codes follow no alphabetical or numeric order:
    // 96 is F5 and 64 is F17.
    for (const auto& c : {
             Case{15, Mods::of({cmd, opt}), "Ctrl+Alt+R", "Ctrl+Alt+R"},
             Case{1, Mods::of({ctrl, shift}), "Shift+Super+S", "Shift+Super+S"},
             Case{96, Mods(), "F5", "F5"},
             Case{10, cmd, "Ctrl+key 10", "Ctrl+клавиша 10"},
             Case{52, Mods(), "key 52", "клавиша 52"},
             Case{36, Mods::of({ctrl, shift, opt, cmd}), "Ctrl+Alt+Shift+Super+Enter", "Ctrl+Alt+Shift+Super+Enter"},
             Case{76, opt, "Alt+Keypad Enter", "Alt+Keypad Enter"},
             Case{48, cmd, "Ctrl+Tab", "Ctrl+Tab"},
             Case{49, ctrl, "Super+Space", "Super+Space"},
             Case{51, opt, "Alt+Backspace", "Alt+Backspace"},
             Case{53, shift, "Shift+Esc", "Shift+Esc"},
             Case{123, cmd, "Ctrl+←", "Ctrl+←"},
             Case{126, cmd, "Ctrl+↑", "Ctrl+↑"},
             Case{43, opt, "Alt+,", "Alt+,"},
             Case{42, opt, "Alt+\\", "Alt+\\"},
             Case{39, opt, "Alt+'", "Alt+'"},
             Case{50, opt, "Alt+`", "Alt+`"},
             Case{22, cmd, "Ctrl+6", "Ctrl+6"},
             Case{64, Mods(), "F17", "F17"},
         }) {
        Shortcut s{c.code, c.mods};
        L10n::setForced(Lang::en);
        EXPECT_EQ(s.display(), c.en) << c.code;
        L10n::setForced(Lang::ru);
        EXPECT_EQ(s.display(), c.ru) << c.code;
    }
    L10n::setForced(Lang::en);
    EXPECT_EQ(Shortcut::defaultShortcut().display(), "Ctrl+Alt+R");
    // Ties the default's modifiers to the raw constant, so that neither can change without the
    // other.
    EXPECT_EQ(Shortcut::defaultShortcut().mods.rawValue, Shortcut::defaultMods);
}

// Two rules are covered. A key needs Ctrl, Alt or Super, and Shift alone is not enough, unless it
// is a function key: R with Shift is refused, F5 on its own is accepted. Some combinations with
// Ctrl alone are reserved, and there the modifiers must match exactly: Ctrl+C is refused, while
// Ctrl+Shift+C, Super+C and Alt+C pass.
TEST_F(ShortcutTest, Problem) {
    const std::string singleEn = "Add Ctrl, Alt or Super — a single key won't work";
    const std::string singleRu = "Добавьте Ctrl, Alt или Super — одной клавишей нельзя";
    // The message starts with the shortcut's label, which reads the same in both languages for the
    // reserved keys listed here.
    auto reservedEn = [](const std::string& name) { return name + " is reserved by the system — choose another shortcut"; };
    auto reservedRu = [](const std::string& name) { return name + " нужно системе — выберите другое сочетание"; };
    using Opt = std::optional<std::string>;
    // std::nullopt means the shortcut is accepted. The two languages must agree on that, so a row
    // has either two messages or none. Code 10 with Ctrl shows that a key without a name is still
    // allowed.
    struct Case { int64_t code; Mods mods; Opt en; Opt ru; };
    for (const auto& c : {
             Case{15, Mods(), singleEn, singleRu},
             Case{15, shift, singleEn, singleRu},
             Case{53, Mods(), singleEn, singleRu},
             Case{96, Mods(), std::nullopt, std::nullopt},
             Case{96, shift, std::nullopt, std::nullopt},
             Case{80, Mods(), std::nullopt, std::nullopt},
             Case{8, cmd, reservedEn("Ctrl+C"), reservedRu("Ctrl+C")},
             Case{9, cmd, reservedEn("Ctrl+V"), reservedRu("Ctrl+V")},
             Case{7, cmd, reservedEn("Ctrl+X"), reservedRu("Ctrl+X")},
             Case{0, cmd, reservedEn("Ctrl+A"), reservedRu("Ctrl+A")},
             Case{6, cmd, reservedEn("Ctrl+Z"), reservedRu("Ctrl+Z")},
             Case{12, cmd, reservedEn("Ctrl+Q"), reservedRu("Ctrl+Q")},
             Case{13, cmd, reservedEn("Ctrl+W"), reservedRu("Ctrl+W")},
             Case{48, cmd, reservedEn("Ctrl+Tab"), reservedRu("Ctrl+Tab")},
             Case{8, Mods::of({cmd, shift}), std::nullopt, std::nullopt},
             Case{8, Mods::of({ctrl, cmd}), std::nullopt, std::nullopt},
             Case{6, Mods::of({opt, cmd}), std::nullopt, std::nullopt},
             Case{8, opt, std::nullopt, std::nullopt},
             Case{8, ctrl, std::nullopt, std::nullopt},
             Case{15, Mods::of({cmd, opt}), std::nullopt, std::nullopt},
             Case{10, cmd, std::nullopt, std::nullopt},
         }) {
        L10n::setForced(Lang::en);
        EXPECT_EQ(Shortcut::problem(c.code, c.mods), c.en) << c.code << " mods " << c.mods.rawValue;
        L10n::setForced(Lang::ru);
        EXPECT_EQ(Shortcut::problem(c.code, c.mods), c.ru) << c.code << " mods " << c.mods.rawValue;
    }
}
