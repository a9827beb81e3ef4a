/*
 * Covers runs started by the hotkey: what text they take, what they leave in the field, how long
 * they wait, and which key presses start them at all. A parameterised table drives whole runs and
 * compares field, clipboard, HUD, record, log and virtual time. The single tests then set the
 * hotkey against Enter: no send-through window after a hotkey fix, exact matching of modifiers,
 * and an Enter left alone when the trigger is the shortcut. Unless a case plants a failure, the
 * fake model answers with the text in capitals, so a fix is easy to recognise.
 */
#include <gtest/gtest.h>

#include "FlowRig.h"

using namespace zanifa;
using namespace zanifa::testing;

namespace {

// Doubles as the mark of a successful row: the test looks for this text in the expected HUD
// message to decide whether a record and a log line are due.
const std::string hotkeyFixedRu = "Исправлено · Ctrl+Z — вернуть";

struct RunCase {
    const char* label;
    std::optional<std::string> app;
    std::string field;
    // Empty means nothing is selected; the run then takes the whole field in a listed application
    // and asks for a selection elsewhere.
    std::string selection;
    std::optional<LLMError> failure;
    std::string wantField;
    Shown wantHud;
    int64_t wantModelCalls;
    // For example, wholeFieldInListedApp spends 0.3 on the copy that finds no selection and 0.05
    // on the paste, 0.35 together; alreadyRight finds its selection at once and pastes nothing, so
    // 0.
    double wantSeconds;  // virtual time the run took
    // The lengths in it count characters, not bytes: "привет как дила" is 15 characters but 28
    // bytes in UTF-8.
    const char* wantLog = "";  // the last log line of a fix
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.label; }

class HotkeyRun : public RussianParamTest<RunCase> {};

TEST_P(HotkeyRun, FixesInPlaceAndNeverSends) {
    const RunCase& c = GetParam();
    // minWords 4 and short texts: the hotkey ignores every rule of the Enter run.
    Rig rig(RigSetup{.autoOn = false, .minWords = 4});
    rig.world->field = c.field;
    rig.world->selection = c.selection;
    if (c.failure) rig.world->transform = [e = *c.failure](const std::string&) { return LLMReply::failure(e); };
    // Read from the fake world's clock, so the waits are exact and do not depend on how fast the
    // machine is.
    const double t0 = rig.world->clock;

    ASSERT_EQ(rig.hotkey(c.app), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.world->field, c.wantField);
    EXPECT_TRUE(rig.world->sent.empty());
    EXPECT_TRUE(rig.clipRestored());
    EXPECT_EQ(rig.world->llmCalls, c.wantModelCalls);
    EXPECT_EQ(rig.hud->shown().back(), c.wantHud);
    // The tolerance only absorbs rounding from adding fractions such as 0.3 and 0.05.
    EXPECT_NEAR(rig.world->clock - t0, c.wantSeconds, 1e-9);

    const bool fixed = c.wantHud.text == hotkeyFixedRu;
    EXPECT_EQ(rig.records.size(), fixed ? 1u : 0u);
    if (fixed) {
        // The record must hold just the piece that was sent to the model, not the text around a
        // selection.
        const std::string taken = c.selection.empty() ? c.field : c.selection;
        // The recorded time is 0 even in rows that take 0.35 s, so the waits for copy and paste
        // are not part of it.
        EXPECT_EQ(rig.records[0], (Record{taken, FakeWorld::upper(taken), 0}));
        EXPECT_EQ(rig.logs.back(), c.wantLog);
    }
}

// Seconds: 0.3 for a copy that finds nothing, 0.05 for the target to read a paste; nothing else waits.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotkeyRun,
    ::testing::Values(
        RunCase{"selectionElsewhere", notes, "один привет как дила два", "привет как дила", std::nullopt,
                "один ПРИВЕТ КАК ДИЛА два", {hotkeyFixedRu, 3.0}, 1, 0.05, "хоткей 15 -> 15 симв."},
        RunCase{"shortSelection", notes, "ну ок", "ок", std::nullopt, "ну ОК", {hotkeyFixedRu, 3.0}, 1, 0.05,
                "хоткей 2 -> 2 симв."},
        RunCase{"wholeFieldInListedApp", telegram, "привет как дила", "", std::nullopt, "ПРИВЕТ КАК ДИЛА",
                {hotkeyFixedRu, 3.0}, 1, 0.35, "хоткей 15 -> 15 симв."},
        RunCase{"noSelectionElsewhere", notes, "привет как дила", "", std::nullopt, "привет как дила",
                {"Выделите текст", 2.0}, 0, 0.3},
        RunCase{"noApplication", std::nullopt, "привет как дила", "", std::nullopt, "привет как дила",
                {"Выделите текст", 2.0}, 0, 0.3},
        RunCase{"emptyField", telegram, "", "", std::nullopt, "", {"Нет текста", 2.0}, 0, 0.3},
        RunCase{"blankField", telegram, "  \n", "", std::nullopt, "  \n", {"Нет текста", 2.0}, 0, 0.3},
        RunCase{"modelTimeout", telegram, "привет как дила", "", LLMError::timeout(), "привет как дила",
                {"Таймаут", 3.0}, 1, 0.3},
        RunCase{"alreadyRight", notes, "ПРИВЕТ", "ПРИВЕТ", std::nullopt, "ПРИВЕТ", {"Без правок", 1.0}, 1, 0.0}),
    [](const auto& info) { return std::string(info.param.label); });

class Hotkey : public RussianTest {};

// An Enter run lets the following Enter through to send the text. After a hotkey fix the next
// Enter is an ordinary one, so it is swallowed and makes the second model call.
TEST_F(Hotkey, OpensNoSendThroughWindow) {
    Rig rig;
    rig.world->field = "привет как дила";
    ASSERT_EQ(rig.hotkey(), Verdict::swallow);
    rig.flow->drain();
    ASSERT_EQ(rig.world->field, "ПРИВЕТ КАК ДИЛА");
    EXPECT_EQ(rig.enter(), Verdict::swallow) << "Enter after a hotkey fix starts a run";
    rig.flow->drain();
    EXPECT_EQ(rig.world->llmCalls, 2);
}

TEST_F(Hotkey, MatchesExactly) {
    const Shortcut ctrlShiftS{keyS, Mods::of({Mods::control(), Mods::shift()})};
    const Shortcut f5{keyF5, Mods()};
    struct Case { const char* what; Shortcut hotkey; bool paused; int64_t code; Mods mods; Verdict want; };
    // The hotkey fires only when both the key and the full modifier set are equal: one modifier
    // more, one fewer or another key passes. The last row shows that pausing disables even an
    // exact match.
    const Case cases[] = {
        {"the old default", ctrlShiftS, false, keyR, optCmd, Verdict::pass},
        {"an extra modifier", ctrlShiftS, false, keyS, Mods::of({Mods::control(), Mods::shift(), Mods::command()}),
         Verdict::pass},
        {"a missing modifier", ctrlShiftS, false, keyS, Mods::control(), Verdict::pass},
        {"another key", ctrlShiftS, false, keyD, Mods::of({Mods::control(), Mods::shift()}), Verdict::pass},
        {"the hotkey", ctrlShiftS, false, keyS, Mods::of({Mods::control(), Mods::shift()}), Verdict::swallow},
        {"a lone function key", f5, false, keyF5, Mods(), Verdict::swallow},
        {"a function key with Shift", f5, false, keyF5, Mods::shift(), Verdict::pass},
        {"the default", Shortcut::defaultShortcut(), false, keyR, optCmd, Verdict::swallow},
        {"the default with Shift", Shortcut::defaultShortcut(), false, keyR, optCmd | Mods::shift(), Verdict::pass},
        {"paused while recording", Shortcut::defaultShortcut(), true, keyR, optCmd, Verdict::pass},
    };
    for (const Case& c : cases) {
        // A fresh rig per row, because a swallowed key starts a run and would change the state the
        // next row sees.
        Rig rig(RigSetup{.shortcut = c.hotkey, .shortcutPaused = c.paused});
        rig.world->field = "привет как дила";
        EXPECT_EQ(rig.press(c.code, c.mods), c.want) << c.what;
        rig.flow->drain();
        // The verdict alone is not enough: a swallowed key must also have fixed the text, and a
        // passed one must have left it as it was.
        EXPECT_EQ(rig.world->field, c.want == Verdict::swallow ? "ПРИВЕТ КАК ДИЛА" : "привет как дила") << c.what;
        EXPECT_TRUE(rig.world->sent.empty()) << c.what;
    }
}

TEST_F(Hotkey, ShortcutTriggerLeavesEnterAlone) {
    Rig rig(RigSetup{.trigger = Trigger::shortcut});
    rig.world->field = "привет как дила";
    EXPECT_EQ(rig.enter(), Verdict::pass);
    EXPECT_EQ(rig.press(KeyCode::keypadEnter), Verdict::pass);
    ASSERT_EQ(rig.hotkey(), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.world->field, "ПРИВЕТ КАК ДИЛА");
    EXPECT_TRUE(rig.world->sent.empty());
    EXPECT_EQ(rig.world->llmCalls, 1);
    // Asked again after the fix, when an Enter run would have had its window open; here Enter
    // passes simply because it is not the trigger.
    EXPECT_EQ(rig.enter(), Verdict::pass);
}

TEST_F(Hotkey, ShortcutTriggerPassesEnterWhileBusy) {
    Rig rig(RigSetup{.trigger = Trigger::shortcut});
    rig.world->field = "привет как дила";
    // Keeps the model call open until the run is cancelled, so all the keys below arrive while the
    // engine is busy.
    rig.world->waitForCancel = true;
    ASSERT_EQ(rig.hotkey(), Verdict::swallow);
    ASSERT_TRUE(rig.waitModelStarted());
    EXPECT_EQ(rig.enter(), Verdict::pass);
    EXPECT_EQ(rig.press(KeyCode::keypadEnter), Verdict::pass);
    // If this press were passed, the application would receive the shortcut in the middle of a
    // run. The single model call checked below shows that it was not queued either.
    EXPECT_EQ(rig.hotkey(), Verdict::swallow) << "swallowed, but starts nothing";
    EXPECT_EQ(rig.press(KeyCode::escape), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.world->llmCalls, 1);
    EXPECT_EQ(rig.world->field, "привет как дила");
    // Cancelling leaves no message behind: the progress text is taken down and nothing replaces
    // it.
    EXPECT_EQ(rig.lastHud(), "<hide>");
    EXPECT_TRUE(rig.clipRestored());
}

}  // namespace
