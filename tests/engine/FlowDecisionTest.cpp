#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>

#include "FlowRig.h"

using namespace zanifa;
using namespace zanifa::testing;

namespace {

class Decision : public RussianTest {};

TEST_F(Decision, KeysThatReachTheApplication) {
    struct Case { const char* what; int64_t code; Mods mods; std::optional<std::string> app; };
    const Case cases[] = {
        {"other application", KeyCode::returnKey, {}, std::string("com.apple.Safari")},
        {"no application", KeyCode::returnKey, {}, std::nullopt},
        {"Shift+Enter", KeyCode::returnKey, Mods::shift(), telegram},
        {"Ctrl+Enter", KeyCode::returnKey, Mods::command(), telegram},
        {"Alt+Enter", KeyCode::returnKey, Mods::option(), telegram},
        {"Super+keypad Enter", KeyCode::keypadEnter, Mods::control(), telegram},
        {"a letter", keyA, {}, telegram},
        {"Esc while idle", KeyCode::escape, {}, telegram},
    };
    Rig rig;
    rig.world->field = "привет как дила";
    for (const Case& c : cases) EXPECT_EQ(rig.press(c.code, c.mods, c.app), Verdict::pass) << c.what;
    EXPECT_FALSE(rig.flow->isBusy());

    EXPECT_EQ(rig.press(KeyCode::keypadEnter), Verdict::swallow) << "keypad Enter counts as Enter";
    rig.flow->drain();
    EXPECT_EQ(rig.world->llmCalls, 1);
    EXPECT_EQ(rig.world->field, "ПРИВЕТ КАК ДИЛА");
}

TEST_F(Decision, SwitchesAndSecureInput) {
    struct Case { const char* what; RigSetup setup; bool secure; Verdict enter; Verdict hotkey; };
    const Case cases[] = {
        {"everything on", RigSetup{}, false, Verdict::swallow, Verdict::swallow},
        {"disabled", RigSetup{.enabled = false}, false, Verdict::pass, Verdict::pass},
        {"Enter trigger off", RigSetup{.autoOn = false}, false, Verdict::pass, Verdict::swallow},
        {"secure input", RigSetup{}, true, Verdict::pass, Verdict::pass},
    };
    for (const Case& c : cases) {
        for (bool viaHotkey : {false, true}) {
            Rig rig(c.setup);
            rig.world->field = "привет как дила";
            rig.world->secure = c.secure;
            const Verdict got = viaHotkey ? rig.hotkey("x") : rig.enter();
            EXPECT_EQ(got, viaHotkey ? c.hotkey : c.enter) << c.what << (viaHotkey ? ", hotkey" : ", Enter");
            rig.flow->drain();
            // The hotkey goes to an unlisted application with nothing selected: no model either way.
            EXPECT_EQ(rig.world->llmCalls, got == Verdict::swallow && !viaHotkey ? 1 : 0) << c.what;
        }
    }
}

TEST_F(Decision, EscCancelsTheModelWait) {
    Rig rig;
    rig.world->field = "привет как дила";
    rig.world->waitForCancel = true;
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    ASSERT_TRUE(rig.waitModelStarted());
    EXPECT_TRUE(rig.flow->isBusy());

    struct Case { const char* what; int64_t code; Mods mods; std::optional<std::string> app; Verdict want; };
    const Case whileBusy[] = {
        {"Enter", KeyCode::returnKey, {}, telegram, Verdict::swallow},
        {"Shift+Enter", KeyCode::returnKey, Mods::shift(), telegram, Verdict::swallow},
        {"keypad Enter elsewhere", KeyCode::keypadEnter, {}, std::string("com.apple.Safari"), Verdict::swallow},
        {"hotkey starts nothing", keyR, optCmd, telegram, Verdict::swallow},
        {"a letter", keyA, {}, telegram, Verdict::pass},
        {"Shift+Esc is not Esc", KeyCode::escape, Mods::shift(), telegram, Verdict::pass},
    };
    for (const Case& c : whileBusy) EXPECT_EQ(rig.press(c.code, c.mods, c.app), c.want) << c.what;

    EXPECT_EQ(rig.press(KeyCode::escape), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.world->field, "привет как дила");
    EXPECT_TRUE(rig.world->sent.empty());
    EXPECT_EQ(rig.world->pasteCount, 0);
    EXPECT_TRUE(rig.clipRestored());
    EXPECT_EQ(rig.lastHud(), "<hide>");
    EXPECT_EQ(rig.world->llmCalls, 1);
    EXPECT_TRUE(rig.records.empty());
    EXPECT_FALSE(rig.flow->isBusy());
    EXPECT_EQ(rig.press(KeyCode::escape), Verdict::pass) << "idle again";

    rig.world->waitForCancel = false;
    EXPECT_EQ(rig.enter(), Verdict::swallow) << "a cancelled run opens no window";
    rig.flow->drain();
}

// Typing goes on in other windows while a run waits: only the run's own window holds its keys.
TEST_F(Decision, WhileBusyOnlyTheRunsWindowIsHeld) {
    Rig rig;
    rig.world->field = "привет как дила";
    rig.world->waitForCancel = true;
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    ASSERT_TRUE(rig.waitModelStarted());

    struct Case { const char* what; int64_t code; Focus focus; Verdict want; };
    const Case cases[] = {
        {"Enter in another window of the messenger", KeyCode::returnKey, Focus{telegram, 2, false}, Verdict::pass},
        {"Enter in a terminal", KeyCode::returnKey, Focus{std::string("xterm"), 3, true}, Verdict::pass},
        {"Enter, window unknown, other application", KeyCode::keypadEnter, Focus{std::string("gedit"), 0, false},
         Verdict::pass},
        {"Esc elsewhere cancels nothing", KeyCode::escape, Focus{std::string("gedit"), 4, false}, Verdict::pass},
        {"Enter, window unknown, same application", KeyCode::returnKey, Focus{telegram, 0, false}, Verdict::swallow},
        {"Enter in the run's window", KeyCode::returnKey, Focus{telegram, 1, false}, Verdict::swallow},
    };
    for (const Case& c : cases) EXPECT_EQ(rig.flow->handleKey(c.code, {}, c.focus), c.want) << c.what;
    EXPECT_TRUE(rig.flow->isBusy());
    EXPECT_EQ(rig.press(KeyCode::escape), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.world->llmCalls, 1);
    EXPECT_EQ(rig.lastHud(), "<hide>");
}

TEST_F(Decision, SecureInputComesBeforeEscDuringARun) {
    Rig rig;
    rig.world->field = "привет как дила";
    rig.world->waitForCancel = true;
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    ASSERT_TRUE(rig.waitModelStarted());
    {
        std::lock_guard<std::mutex> g(rig.world->lock);
        rig.world->secure = true;
    }
    EXPECT_EQ(rig.press(KeyCode::escape), Verdict::pass);
    EXPECT_EQ(rig.enter(), Verdict::pass);
    EXPECT_TRUE(rig.flow->isBusy()) << "the run goes on";
    {
        std::lock_guard<std::mutex> g(rig.world->lock);
        rig.world->secure = false;
    }
    EXPECT_EQ(rig.press(KeyCode::escape), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.lastHud(), "<hide>");
}

// Holds the run at its first step until the test lets it go, so Esc can land before the model.
class GatePlatform : public Platform {
public:
    explicit GatePlatform(std::shared_ptr<FakeWorld> w) : world(std::move(w)) {}
    bool secureInput() override { return world->secureInput(); }
    std::optional<std::string> axText() override { return world->axText(); }
    Focus focus() override { return world->focus(); }
    std::optional<bool> focusEditable() override {
        holdOnce();
        return world->focusEditable();
    }
    void sleep(double s) override { world->sleep(s); }
    double now() override { return world->now(); }

    std::shared_ptr<FakeWorld> world;
    std::binary_semaphore reached{0}, go{0};

private:
    void holdOnce() {
        if (held_.exchange(true)) return;
        reached.release();
        go.acquire();
    }
    std::atomic<bool> held_{false};
};

TEST_F(Decision, EscBeforeTheModelEndsTheRunQuietly) {
    struct Case { const char* what; bool viaHotkey; std::string field; std::string logLine; };
    const Case cases[] = {
        {"Enter run", false, "привет как дила", "пропуск 15 симв.: отмена"},
        {"Enter run, text skipped anyway", false, "ок", "пропуск 2 симв.: коротко или команда"},
        {"hotkey run", true, "привет как дила", ""},
    };
    for (const Case& c : cases) {
        std::shared_ptr<GatePlatform> gate;
        Rig rig(RigSetup{}, [&](const std::shared_ptr<FakeWorld>& w) { return gate = std::make_shared<GatePlatform>(w); });
        rig.world->field = c.field;
        ASSERT_EQ(c.viaHotkey ? rig.hotkey() : rig.enter(), Verdict::swallow) << c.what;
        ASSERT_TRUE(gate->reached.try_acquire_for(std::chrono::seconds(5)));
        EXPECT_EQ(rig.press(KeyCode::escape), Verdict::swallow) << c.what;
        gate->go.release();
        rig.flow->drain();
        EXPECT_EQ(rig.world->llmCalls, 0) << c.what;
        EXPECT_TRUE(rig.world->sent.empty()) << c.what;
        EXPECT_EQ(rig.world->field, c.field) << c.what;
        EXPECT_TRUE(rig.clipRestored()) << c.what;
        EXPECT_EQ(rig.world->hudLog, std::vector<std::string>{"<hide>"}) << c.what;
        EXPECT_EQ(rig.logs, c.logLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logLine})
            << c.what;
        EXPECT_FALSE(rig.flow->isBusy());
    }
}

TEST_F(Decision, BusyUntilTheLastStartedRunEnds) {
    Rig rig;
    std::binary_semaphore firstGo{0}, secondGo{0}, firstDone{0};
    rig.flow->start([&](const CancelTokenPtr&) { firstGo.acquire(); }, rig.focusOn(telegram));
    rig.flow->start(
        [&](const CancelTokenPtr& t) {
            firstDone.release();
            secondGo.acquire();
            EXPECT_TRUE(t->isCancelled()) << "Esc reaches the newest run";
        },
        rig.focusOn(telegram));
    firstGo.release();
    ASSERT_TRUE(firstDone.try_acquire_for(std::chrono::seconds(5)));
    EXPECT_TRUE(rig.flow->isBusy()) << "the first run ending does not end the second";
    EXPECT_EQ(rig.press(KeyCode::escape), Verdict::swallow);
    secondGo.release();
    rig.flow->drain();
    EXPECT_FALSE(rig.flow->isBusy());
}

}  // namespace

TEST_F(Decision, EndingTheEngineCancelsTheRunAndGivesTheClipboardBack) {
    Rig rig;
    rig.world->field = "привет как дила";
    rig.world->waitForCancel = true;  // the model would otherwise hold on for 2 s
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    ASSERT_TRUE(rig.waitModelStarted());

    const auto t0 = std::chrono::steady_clock::now();
    rig.flow.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_TRUE(rig.clipRestored());
    EXPECT_EQ(rig.world->field, "привет как дила");
    EXPECT_TRUE(rig.world->sent.empty());
}
