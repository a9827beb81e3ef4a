/*
 * Feeds the engine a refusal or a chatty reply in place of a corrected text and checks that such
 * an answer leaves the field, the clipboard and the edit count alone. The fixture plants the
 * answer in the fake world, a key press starts the run, and the outcome is read after drain(). The
 * last test varies the guard switch and the prompt kind to show when the same sort of answer is
 * let through.
 */
#include <gtest/gtest.h>

#include "FlowRig.h"

using namespace zanifa;
using namespace zanifa::testing;

namespace {

const std::string typed = "привет как дила у тибя";
const std::string refusal = "Извините, я не могу помочь с этим запросом.";
const Shown rejectedRu{"Ответ не похож на правку — текст не тронут", 3.0};

class GuardedRun : public RussianTest {
protected:
    void answerWith(Rig& rig, const std::string& answer) {
        // Captured by copy, because the run calls the transform after this function has returned.
        rig.world->transform = [answer](const std::string&) { return LLMReply::answer(answer); };
    }
    void expectUntouched(Rig& rig, const std::string& field) {
        EXPECT_EQ(rig.world->field, field);
        EXPECT_TRUE(rig.world->sent.empty());
        EXPECT_EQ(rig.world->pasteCount, 0);
        EXPECT_TRUE(rig.clipRestored());
        // The whole HUD history is compared, so an extra message or a hide between these two fails
        // as well.
        EXPECT_EQ(rig.hud->shown(), (std::vector<Shown>{{"Правлю…", std::nullopt}, rejectedRu}));
        EXPECT_TRUE(rig.records.empty()) << "not counted as an edit";
        EXPECT_EQ(rig.logs.back(), "ответ отклонён: вступление или отказ модели");
        for (const auto& line : rig.logs) EXPECT_EQ(line.find("Извините"), std::string::npos) << "never the text";
    }
};

TEST_F(GuardedRun, EnterRunKeepsTheTextAndArmsTheWindow) {
    Rig rig;
    rig.world->field = typed;
    answerWith(rig, refusal);
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    rig.flow->drain();
    expectUntouched(rig, typed);

    EXPECT_EQ(rig.enter(), Verdict::pass) << "the next Enter sends the text as typed";
    // Still one call: the second Enter went through the window that the rejection opened and
    // started no new run.
    EXPECT_EQ(rig.world->llmCalls, 1);
}

TEST_F(GuardedRun, HotkeyRunKeepsTheSelection) {
    Rig rig(RigSetup{.autoOn = false});
    rig.world->field = "один " + typed + " два";
    rig.world->selection = typed;
    answerWith(rig, refusal);
    ASSERT_EQ(rig.hotkey(notes), Verdict::swallow);
    rig.flow->drain();
    expectUntouched(rig, "один " + typed + " два");
}

// With the switch off, or under a prompt that rewrites on purpose, the same kinds of answer go in.
TEST_F(GuardedRun, SwitchAndPromptDecide) {
    struct Case {
        const char* label;
        bool guard;
        PromptKind prompt;
        std::string answer;
        bool pasted;
    };
    const std::string reply = "У меня всё отлично, спасибо!";  // keeps no word of the text
    // The same reply goes in under the rewriting prompt and is rejected under proofreading, while
    // a refusal is rejected under either as long as the guard is on.
    for (const Case& c : {Case{"guardOff", false, PromptKind::proofreading, refusal, true},
                          Case{"rewritingPrompt", true, PromptKind::rewriting, reply, true},
                          Case{"proofreadingPrompt", true, PromptKind::proofreading, reply, false},
                          Case{"refusalUnderAnyPrompt", true, PromptKind::rewriting, refusal, false}}) {
        Rig rig(RigSetup{.answerGuard = c.guard, .prompt = c.prompt});
        rig.world->field = typed;
        answerWith(rig, c.answer);
        ASSERT_EQ(rig.enter(), Verdict::swallow) << c.label;
        rig.flow->drain();
        EXPECT_EQ(rig.world->field, c.pasted ? c.answer : typed) << c.label;
        EXPECT_EQ(rig.records.size(), c.pasted ? 1u : 0u) << c.label;
        EXPECT_TRUE(rig.clipRestored()) << c.label;
    }
}

}  // namespace
