/*
 * Checks that a run does no harm when things go badly: the user switches windows, types or copies
 * during the model call, the target reads the paste late, the copy arrives slowly, or there is no
 * field to work on. The fake world offers hooks that fire in the middle of a run and delays
 * measured on a virtual clock, so each of these moments can be hit exactly. After drain() the
 * tests compare field, clipboard, last HUD message, sent texts and records. An extra Enter at the
 * end often serves as a probe for the send-through window: passed means open, swallowed means
 * closed.
 */
#include <gtest/gtest.h>

#include "FlowRig.h"

using namespace zanifa;
using namespace zanifa::testing;

namespace {

const std::string autoFixedRu = "Исправлено · Enter — отправить · Ctrl+Z — вернуть";
const std::string hotkeyFixedRu = "Исправлено · Ctrl+Z — вернуть";
const std::string windowChangedRu = "Не вставлено: окно сменилось";
const std::string textChangedRu = "Не вставлено: текст изменился";
const std::string notConfirmedRu = "Вставка не подтверждена · проверьте текст";
const std::string tooLargeRu = "Буфер слишком велик — без правки";
const std::string terminalFixedRu = "Исправлено · скопировано в буфер";
const std::string selectTextRu = "Выделите текст";

const std::string message = "привет как дила";
const std::string messageFixed = "ПРИВЕТ КАК ДИЛА";
// Contains the message in the middle, so a paste that replaced more than the selection would show
// in the words around it.
const std::string note = "один привет как дила два";

// An Enter run in the messenger, or a hotkey run on a selection in a notes window.
void setUpField(Rig& rig, bool viaHotkey) {
    rig.world->field = viaHotkey ? note : message;
    if (viaHotkey) rig.world->selection = message;
}
// The flag must be the one given to setUpField: the notes application is not listed, so the hotkey
// there depends on the selection made by that function.
Verdict startRun(Rig& rig, bool viaHotkey) { return viaHotkey ? rig.hotkey(notes) : rig.enter(); }

struct MeanwhileCase {
    const char* label;
    bool viaHotkey;
    std::function<void(FakeWorld&)> meanwhile;
    std::string wantField;
    std::string wantHud;
    std::optional<std::string> wantClip;
    // Counts an edit even where a window switch kept the fix out of the field, but not where the
    // user changed the text.
    size_t wantRecords;
};

void PrintTo(const MeanwhileCase& c, std::ostream* os) { *os << c.label; }

class Meanwhile : public RussianParamTest<MeanwhileCase> {};

// What the user does while the model works is never overwritten, and nothing lands elsewhere.
TEST_P(Meanwhile, TheUserKeepsWhatTheyDid) {
    const MeanwhileCase& c = GetParam();
    Rig rig;
    setUpField(rig, c.viaHotkey);
    // Runs while the model is working, that is, after the text was taken and before anything is
    // pasted.
    rig.world->duringModel = c.meanwhile;
    ASSERT_EQ(startRun(rig, c.viaHotkey), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.world->field, c.wantField);
    EXPECT_EQ(rig.lastHud(), c.wantHud);
    EXPECT_EQ(rig.world->pbString, c.wantClip);
    // Catches the worst mistake here, a paste or select-all typed into the window the user has
    // just moved to.
    EXPECT_TRUE(rig.world->strayKeys.empty()) << "keys for another window: " << rig.world->strayKeys.size();
    EXPECT_TRUE(rig.world->sent.empty());
    EXPECT_EQ(rig.records.size(), c.wantRecords);

    // Only a fix that is in the field opens the send-through window.
    rig.world->switchWindow(1);
    const bool pasted = c.wantHud == autoFixedRu;
    // The world is back at its first window, so a swallowed Enter means that no send-through
    // window was opened, not that the focus was wrong.
    if (!c.viaHotkey) EXPECT_EQ(rig.enter(), pasted ? Verdict::pass : Verdict::swallow);
    rig.flow->drain();
}

const auto switchesWindow = [](FakeWorld& w) { w.switchWindow(2); };
// In the hotkey case the selection is still active, so the typing replaces it: "один " plus " и
// ещё" plus " два" gives the double space in the expected field.
const auto types = [](FakeWorld& w) { w.userTypes(" и ещё"); };
// A copy does not stop the fix, but the newer clipboard must survive: the run may not put back the
// older content it had saved.
const auto copies = [](FakeWorld& w) { w.userCopies("NEWER"); };

INSTANTIATE_TEST_SUITE_P(
    Runs, Meanwhile,
    ::testing::Values(
        MeanwhileCase{"enterWindowSwitched", false, switchesWindow, message, windowChangedRu, "ORIGINAL-CLIP", 1},
        MeanwhileCase{"hotkeyWindowSwitched", true, switchesWindow, note, windowChangedRu, "ORIGINAL-CLIP", 1},
        MeanwhileCase{"enterTyped", false, types, message + " и ещё", textChangedRu, "ORIGINAL-CLIP", 0},
        MeanwhileCase{"hotkeyTypedOverTheSelection", true, types, "один  и ещё два", textChangedRu, "ORIGINAL-CLIP",
                      0},
        MeanwhileCase{"enterCopied", false, copies, messageFixed, autoFixedRu, "NEWER", 1},
        MeanwhileCase{"hotkeyCopied", true, copies, "один " + messageFixed + " два", hotkeyFixedRu, "NEWER", 1}),
    [](const auto& info) { return std::string(info.param.label); });

class SlowPaste : public RussianParamTest<double> {};

// A target that reads the paste late gets the fix, never the user's old clipboard; the window
// opens, and the edit counts, only once the fix is in.
TEST_P(SlowPaste, TheFixStaysUntilItIsRead) {
    const double readAfter = GetParam();
    // Two limits split the cases: a read within 1 s is confirmed during the run, and one within 30
    // s is still served afterwards. So 0.5 is confirmed, 3.0 is unconfirmed but read, and 100.0 is
    // neither.
    const bool confirmed = readAfter <= 1;
    const bool readAtAll = readAfter <= 30;
    Rig rig;
    rig.world->field = message;
    rig.world->pasteDelay = readAfter;
    const double t0 = rig.world->clock;
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    rig.flow->drain();
    EXPECT_FALSE(rig.flow->isBusy());
    // The 0.5 case ends after 0.5 s; 3.0 and 100.0 both stop waiting at 1 s.
    EXPECT_NEAR(rig.world->clock - t0, std::min(readAfter, 1.0), 1e-9) << "busy until the read, 1 s at most";
    EXPECT_EQ(rig.lastHud(), confirmed ? autoFixedRu : notConfirmedRu);
    EXPECT_EQ(rig.records.size(), confirmed ? 1u : 0u);
    // While the read is outstanding the fix must stay on the clipboard, because giving back the
    // old content now would paste that content into the field.
    EXPECT_EQ(rig.world->pbString, confirmed ? "ORIGINAL-CLIP" : messageFixed);
    if (!confirmed) EXPECT_EQ(rig.logs.back(), "не подтверждено: исправлено 15 -> 15 симв.");

    // Goes past the 30 s limit, so the late read at 3 s has happened, and in the 100 s case the
    // engine has given up and restored the clipboard.
    rig.world->advance(31);
    rig.flow->drain();
    EXPECT_EQ(rig.world->field, readAtAll ? messageFixed : message);
    EXPECT_EQ(rig.world->pbString, "ORIGINAL-CLIP");
    // For the 3 s case the record appears only now, after the run itself has ended.
    EXPECT_EQ(rig.records.size(), readAtAll ? 1u : 0u);
    EXPECT_EQ(rig.enter(), readAtAll ? Verdict::pass : Verdict::swallow);
    rig.flow->drain();
}

INSTANTIATE_TEST_SUITE_P(ReadAfter, SlowPaste, ::testing::Values(0.5, 3.0, 100.0));

class Safety : public RussianTest {};

// The second run starts while the first fix is still on the clipboard. If it saved what it found
// there, it would later restore that fix and the user's own content would be lost.
TEST_F(Safety, ARunAfterAnUnconfirmedPasteGivesBackTheUsersClipboard) {
    Rig rig;
    rig.world->field = message;
    rig.world->pasteDelay = 100;
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    rig.flow->drain();
    ASSERT_EQ(rig.world->pbString, messageFixed);
    rig.world->pasteDelay = 0.05;
    // Replaces the field before the first paste was read, so the second run works on a text of its
    // own.
    rig.world->field = "второе сообщение тут";
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.world->field, "ВТОРОЕ СООБЩЕНИЕ ТУТ");
    EXPECT_EQ(rig.world->pbString, "ORIGINAL-CLIP") << "not the first run's fix";
}

TEST_F(Safety, EnterDuringThePasteIsSentBehindIt) {
    Rig rig;
    rig.world->field = message;
    std::vector<Verdict> during;
    // Presses Enter from inside the paste, the moment at which a passed key could send the old
    // text before the fix is in. The key is swallowed and the engine sends the message itself
    // afterwards.
    rig.world->duringPaste = [&](FakeWorld&) { during.push_back(rig.enter()); };
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(during, std::vector<Verdict>{Verdict::swallow});
    EXPECT_EQ(rig.world->sent, std::vector<std::string>{messageFixed});
    // Removed so that the next run does not press another Enter by itself.
    rig.world->duringPaste = nullptr;
    EXPECT_EQ(rig.enter(), Verdict::swallow) << "that Enter used the fix; nothing is left armed";
    rig.flow->drain();
}

// In a terminal the engine types nothing: it takes the primary selection, and the fix is left on
// the clipboard for the user to paste. That is why the clipboard is expected to hold the fix here
// and not the original.
TEST_F(Safety, TerminalsGetNoKeys) {
    struct Case { const char* what; std::optional<std::string> primary; std::string wantHud; std::optional<std::string> wantClip; };
    const Case cases[] = {
        {"a selection", message, terminalFixedRu, messageFixed},
        {"none", std::nullopt, selectTextRu, "ORIGINAL-CLIP"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.world->terminal = true;
        rig.world->field = "$ make";
        rig.world->primary = c.primary;
        // The application is on the list, so it is the terminal flag alone that makes Enter pass.
        EXPECT_EQ(rig.enter(), Verdict::pass) << c.what << ": Enter in a listed terminal";
        ASSERT_EQ(rig.hotkey(), Verdict::swallow) << c.what;
        rig.flow->drain();
        EXPECT_TRUE(rig.world->strayKeys.empty()) << c.what;
        EXPECT_EQ(rig.world->field, "$ make") << c.what;
        EXPECT_EQ(rig.lastHud(), c.wantHud) << c.what;
        EXPECT_EQ(rig.world->pbString, c.wantClip) << c.what;
        EXPECT_EQ(rig.records.size(), c.primary ? 1u : 0u) << c.what;
    }
}

struct SkipCase {
    const char* label;
    bool viaHotkey;
    // Three answers: a field, no field, or empty when accessibility cannot tell. Only a definite
    // "no" stops the run.
    std::optional<bool> editable;
    bool tooLarge;
    std::string wantHud;  // the last one; empty: none shown
    bool wantSent;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.label; }

class NoRun : public RussianParamTest<SkipCase> {};

// No field, or a clipboard too large to keep: nothing is copied, sent or pasted; Enter goes on.
TEST_P(NoRun, TheFieldAndClipboardAreLeftAlone) {
    const SkipCase& c = GetParam();
    Rig rig;
    setUpField(rig, c.viaHotkey);
    rig.world->editable = c.editable;
    rig.world->pbTooLarge = c.tooLarge;
    // The key is swallowed before the engine finds out that it cannot run. For Enter it must
    // therefore send the key itself afterwards, or the user's message would stay unsent.
    ASSERT_EQ(startRun(rig, c.viaHotkey), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.world->llmCalls, 0);
    EXPECT_EQ(rig.world->pbCount, 0) << "the clipboard is not touched";
    EXPECT_EQ(rig.world->field, c.viaHotkey ? note : message);
    // Not even a select-all may happen, since the next key typed by the user would then replace
    // the whole text.
    EXPECT_FALSE(rig.world->selAll);
    EXPECT_EQ(rig.lastHud(), c.wantHud);
    EXPECT_EQ(rig.world->sent, c.wantSent ? std::vector<std::string>{message} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoRun,
    ::testing::Values(SkipCase{"enterNoField", false, false, false, "", true},
                      SkipCase{"hotkeyNoField", true, false, false, selectTextRu, false},
                      SkipCase{"enterClipboardTooLarge", false, true, true, tooLargeRu, true},
                      SkipCase{"hotkeyClipboardTooLarge", true, std::nullopt, true, tooLargeRu, false}),
    [](const auto& info) { return std::string(info.param.label); });

// An empty answer is not a "no": applications that report nothing about their fields still get
// their text fixed.
TEST_F(Safety, WithoutAnAccessibilityAnswerTheRunGoesOn) {
    Rig rig;
    rig.world->field = message;
    rig.world->editable = std::nullopt;
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.world->field, messageFixed);
}

TEST_F(Safety, TheCopyIsTakenWhenItArrives) {
    // The first copy (before the model) and the one that checks the field before the paste; an
    // empty field sends none, so only the first is bounded tightly.
    struct Case { double copyDelay, checkDelay; std::vector<std::string> wantSent; std::string wantField; double wantSeconds; };
    // First row: 0.255 for each copy and 0.05 for the paste, 0.56 in all. Second: 0.35 is over the
    // 0.3 limit of the first copy, so the message goes out unfixed at 0.3. Third: the check may
    // take longer, so 0.6 is accepted and the total is 0.65. Fourth: 1.2 is over its 1 s limit, so
    // nothing is pasted and the field keeps its text.
    const Case cases[] = {
        {0.255, 0.255, {}, messageFixed, 0.255 + 0.255 + 0.05},
        {0.35, 0.35, {message}, message, 0.3},
        {0, 0.6, {}, messageFixed, 0.6 + 0.05},
        {0, 1.2, {}, message, 1.0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.world->field = message;
        rig.world->copyDelay = c.copyDelay;
        // Changes the delay between the two copies, so each can be slow on its own. The hook takes
        // the world's lock itself because it writes the member directly.
        rig.world->duringModel = [&](FakeWorld& w) {
            std::lock_guard<std::mutex> g(w.lock);
            w.copyDelay = c.checkDelay;
        };
        const double t0 = rig.world->clock;
        ASSERT_EQ(rig.enter(), Verdict::swallow);
        rig.flow->drain();
        const std::string label = std::to_string(c.copyDelay) + " / " + std::to_string(c.checkDelay);
        EXPECT_NEAR(rig.world->clock - t0, c.wantSeconds, 1e-9) << label;
        EXPECT_EQ(rig.world->sent, c.wantSent) << label;
        EXPECT_EQ(rig.world->field, c.wantField) << label;
    }
}

}  // namespace
