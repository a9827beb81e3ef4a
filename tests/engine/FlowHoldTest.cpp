/*
 * Compares two answers of the engine that must agree: keysToHold, which says in advance which keys
 * it would take, and handleKey, which decides when a key arrives. A large grid of settings, run
 * states, windows, focuses and keys is walked with a fresh engine for each combination. Two
 * further parts check when an answer that depends on the send-through window runs out, and that
 * the hold listener hears of each change in a long chain of states. Busy states are made by
 * starting a job that blocks on a semaphore until the test releases it.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <semaphore>
#include <set>
#include <sstream>

#include "FlowRig.h"

using namespace zanifa;
using namespace zanifa::testing;

namespace zanifa {
// Lives in the type's own namespace because GoogleTest finds PrintTo through argument-dependent
// lookup; elsewhere a failed comparison would print raw bytes.
void PrintTo(const HeldKey& k, std::ostream* os) {
    *os << k.code << "+" << (k.anyMods ? std::string("any") : std::to_string(k.mods.rawValue));
}
}  // namespace zanifa

namespace {

const std::string xterm = "xterm";
const std::string gedit = "org.gnome.gedit";

// describe() prints these two enums as numbers, so the order here is the key to a failure text:
// "run 1, window 2" is busyInChat with expiredForChat.
enum class RunState { idle, busyInChat, busyChatWindowUnknown, busyInTerminal };
enum class Window { closed, openForChat, expiredForChat, openForGedit };

struct Settings {
    const char* what;
    RigSetup setup;
};

// Puts the terminal on the application list next to the messenger. Otherwise a key passed in xterm
// could be put down to the missing entry and would say nothing about terminals.
RigSetup listedTerminal(RigSetup s) {
    s.apps = {telegram, xterm};
    return s;
}

// Each row after the first changes one setting from the defaults, so a mismatch points at that
// setting.
const Settings settingsCases[] = {
    {"defaults", listedTerminal({})},
    {"disabled", listedTerminal({.enabled = false})},
    {"Enter trigger off", listedTerminal({.autoOn = false})},
    {"shortcut mode", listedTerminal({.trigger = Trigger::shortcut})},
    {"hotkey paused", listedTerminal({.shortcutPaused = true})},
    {"hotkey is Ctrl+Return", listedTerminal({.shortcut = Shortcut{KeyCode::returnKey, Mods::command()}})},
};

const Focus chatWindow{telegram, 1, false};
// In order: the chat itself, another window of the same application, the same application with
// window 0, an unlisted application, no application at all, and a listed terminal.
const Focus focusCases[] = {
    chatWindow,
    Focus{telegram, 2, false},
    Focus{telegram, 0, false},
    Focus{gedit, 3, false},
    Focus{std::nullopt, 4, false},
    Focus{xterm, 5, true},
};

// keyA is the control, a key that no state may swallow; keyR together with optCmd is the default
// hotkey.
const int64_t codes[] = {KeyCode::returnKey, KeyCode::keypadEnter, KeyCode::escape, keyA, keyR};
// Shift and the hotkey plus Shift are here to tell an exact modifier match from one that accepts
// any modifiers; the lone command modifier matches the "Ctrl+Return" row.
const Mods modsCases[] = {Mods(), Mods::shift(), Mods::command(), optCmd, optCmd | Mods::shift()};

std::string describe(const Settings& s, bool secure, RunState run, Window window, const Focus& f, int64_t code,
                     Mods mods) {
    std::ostringstream o;
    o << s.what << (secure ? ", secure" : "") << ", run " << static_cast<int>(run) << ", window "
      << static_cast<int>(window) << ", focus " << f.app.value_or("-") << "/" << f.window << (f.terminal ? "/term" : "")
      << ", key " << code << "+" << mods.rawValue;
    return o.str();
}

// One engine in one state; a busy run waits until the rig ends.
struct StateRig {
    Rig rig;
    // Shared with the job started below, which keeps its own reference to the semaphore.
    std::shared_ptr<std::binary_semaphore> release = std::make_shared<std::binary_semaphore>(0);
    bool busy = false;

    StateRig(const RigSetup& setup, bool secure, RunState run, Window window) : rig(setup) {
        rig.world->field = "привет как дила";
        rig.world->secure = secure;
        // An idle rig falls into the last branch too, but then the value is not used.
        const Focus runFocus = run == RunState::busyInChat              ? chatWindow
                               : run == RunState::busyChatWindowUnknown ? Focus{telegram, 0, false}
                                                                        : Focus{xterm, 5, true};
        if (run != RunState::idle) {
            busy = true;
            // The job ignores its cancel token, so an Escape sent by the test cannot end it and
            // the engine stays busy until the destructor releases it.
            rig.flow->start([r = release](const CancelTokenPtr&) { r->acquire(); }, runFocus);
        }
        if (window != Window::closed) rig.flow->arm(window == Window::openForGedit ? gedit : telegram);
        // Moves the clock by exactly the window's length, so the state tested is the first instant
        // at which it counts as closed.
        if (window == Window::expiredForChat) rig.world->advance(rig.flow->armSeconds());
    }
    ~StateRig() {
        // The release has to come before drain(): the job is blocked in acquire(), and waiting for
        // it first would hang. In an idle rig there is no such job, but the key under test may
        // have started a run that drain() still has to finish.
        if (busy) release->release();
        rig.flow->drain();
    }
};

// Every state × focus × key: the key is in the held set exactly when the decision swallows it.
// handleKey changes the state (starts a run, uses the window), so each key gets a fresh engine,
// asked first and then decided.
TEST(KeyHoldTest, HeldExactlyWhenTheDecisionSwallows) {
    // Collected to prove that the grid reaches both outcomes; a comparison that saw only passed
    // keys would succeed without testing anything.
    std::set<int64_t> swallowedCodes, passedCodes;
    for (const Settings& s : settingsCases)
        for (bool secure : {false, true})
            for (RunState run : {RunState::idle, RunState::busyInChat, RunState::busyChatWindowUnknown,
                                 RunState::busyInTerminal})
                for (Window window :
                     {Window::closed, Window::openForChat, Window::expiredForChat, Window::openForGedit})
                    for (const Focus& focus : focusCases)
                        for (int64_t code : codes)
                            for (Mods mods : modsCases) {
                                // The grid has 6 settings, 2 secure flags, 4 run states, 4
                                // windows, 6 focuses, 5 keys and 5 modifier sets, which makes
                                // 28,800 engines, so anything slow added to StateRig is paid for
                                // that many times.
                                StateRig state(s.setup, secure, run, window);
                                const KeyHold hold = state.rig.flow->keysToHold(focus);
                                // Asked twice to show that the question itself changes nothing; a
                                // desktop may ask as often as it likes. Both questions must come
                                // before handleKey, which may use up the window or start a run.
                                const KeyHold again = state.rig.flow->keysToHold(focus);
                                const bool swallowed =
                                    state.rig.flow->handleKey(code, mods, focus) == Verdict::swallow;
                                const std::string what = describe(s, secure, run, window, focus, code, mods);
                                // ASSERT rather than EXPECT, so the first mismatch ends the walk
                                // instead of flooding the output with thousands of related ones.
                                ASSERT_EQ(hold.holds(code, mods), swallowed) << what;
                                ASSERT_EQ(again.keys, hold.keys) << what;
                                (swallowed ? swallowedCodes : passedCodes).insert(code);
                            }
    // Every key but the plain letter is swallowed in some state and passed in another.
    EXPECT_EQ(swallowedCodes, (std::set<int64_t>{KeyCode::returnKey, KeyCode::keypadEnter, KeyCode::escape, keyR}));
    EXPECT_EQ(passedCodes, std::set<int64_t>(std::begin(codes), std::end(codes)));
}

TEST(KeyHoldTest, SendThroughWindowSaysWhenItCloses) {
    // anyMods is the difference between the rows: an idle engine takes a bare Enter only, while
    // one busy in this chat takes Enter with other modifiers too.
    struct Case { const char* what; RunState run; bool anyMods; };
    const Case cases[] = {
        {"idle", RunState::idle, false},
        {"run tidying up", RunState::busyInChat, true},
    };
    for (const Case& c : cases) {
        StateRig state(listedTerminal({}), false, c.run, Window::openForChat);
        Flow& flow = *state.rig.flow;
        const double opened = state.rig.world->now();
        const KeyHold open = flow.keysToHold(chatWindow);
        EXPECT_FALSE(open.holds(KeyCode::returnKey, {})) << c.what;
        // Exact equality is fine for these doubles, since the virtual clock has not moved and both
        // sides come from the same sum.
        EXPECT_EQ(open.validUntil, opened + flow.armSeconds()) << c.what;
        // The Enter that sends is seen, so the window closes with it and the next message is held.
        const std::vector<HeldKey> enters = {{KeyCode::returnKey, Mods(), c.anyMods},
                                             {KeyCode::keypadEnter, Mods(), c.anyMods}};
        EXPECT_EQ(open.watched, enters) << c.what;
        EXPECT_TRUE(flow.keysToHold(Focus{gedit, 3, false}).watched.empty()) << c.what;
        EXPECT_EQ(flow.keysToHold(Focus{gedit, 3, false}).validUntil, KeyHold().validUntil)
            << c.what << ": another application's answer does not hang on the window";

        // Goes right up to the limit and not past it: at validUntil the window is already closed,
        // so the moment itself belongs to the next answer.
        state.rig.world->advance(open.validUntil - state.rig.world->now());
        const KeyHold closed = flow.keysToHold(chatWindow);
        EXPECT_TRUE(closed.watched.empty()) << c.what;
        EXPECT_TRUE(closed.holds(KeyCode::returnKey, {})) << c.what;
        EXPECT_TRUE(closed.holds(KeyCode::keypadEnter, {})) << c.what;
        // Shift+Enter tells the two rows apart: held while the run is busy, passed when idle.
        EXPECT_EQ(closed.holds(KeyCode::returnKey, Mods::shift()), c.anyMods) << c.what;
        // With the window gone the answer no longer depends on time, so the limit is back at its
        // default.
        EXPECT_EQ(closed.validUntil, KeyHold().validUntil) << c.what;
    }
}

// After every change the last answer the listener got, asked from inside the listener, is the
// answer now: a desktop that grabs keys on each notification never grabs a stale set.
class HoldListener : public RussianTest {
protected:
    void SetUp() override {
        RussianTest::SetUp();
        rig.world->field = "привет как дила";
        rig.flow->setHoldChangedListener([this] {
            // The engine is asked before m is taken, and expectTold keeps the same order, so m is
            // never held during a call into the engine and the two locks cannot block each other.
            const KeyHold now = rig.flow->keysToHold(chatWindow);
            std::lock_guard<std::mutex> g(m);
            told = now.keys;
            ++calls;
        });
    }
    // Needs at least one notification since the previous check and a last answer equal to the
    // present one. Several notifications for one step are accepted, so the count is compared with
    // "greater" and then remembered.
    void expectTold(const char* what) {
        const std::vector<HeldKey> now = rig.flow->keysToHold(chatWindow).keys;
        std::lock_guard<std::mutex> g(m);
        EXPECT_EQ(told, now) << what;
        EXPECT_GT(calls, lastCalls) << what;
        lastCalls = calls;
    }

    Rig rig{listedTerminal({})};
    std::mutex m;
    std::vector<HeldKey> told;
    int calls = 0, lastCalls = 0;
};

// One engine goes through all the steps, and each step starts from the state the previous one
// left, so they cannot be reordered or dropped singly.
TEST_F(HoldListener, EveryChangeIsAnnounced) {
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    rig.flow->drain();
    ASSERT_EQ(rig.world->field, "ПРИВЕТ КАК ДИЛА");
    expectTold("fixed: the window is open");
    EXPECT_FALSE(rig.flow->keysToHold(chatWindow).holds(KeyCode::returnKey, {}));

    ASSERT_EQ(rig.enter(), Verdict::pass);
    expectTold("the window used");

    rig.flow->arm(telegram);
    expectTold("armed by hand");
    ASSERT_EQ(rig.enter(), Verdict::pass);
    expectTold("the window used again");

    auto release = std::make_shared<std::binary_semaphore>(0);
    // Started directly with a blocking job, which gives a busy engine without a model call; arming
    // and using the window can then be checked while it lasts.
    rig.flow->start([release](const CancelTokenPtr&) { release->acquire(); }, chatWindow);
    expectTold("a run tidying up");
    rig.flow->arm(telegram);
    expectTold("armed while busy");
    ASSERT_EQ(rig.enter(), Verdict::pass);
    expectTold("the window used while busy");
    release->release();
    rig.flow->drain();
    expectTold("idle after tidying up");

    rig.world->waitForCancel = true;
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    // Without this wait the checks below could run before the model call has begun, and Escape
    // would then test another moment of the run.
    ASSERT_TRUE(rig.waitModelStarted());
    expectTold("busy");
    EXPECT_TRUE(rig.flow->keysToHold(chatWindow).holds(KeyCode::escape, {}));

    ASSERT_EQ(rig.press(KeyCode::escape), Verdict::swallow);
    rig.flow->drain();
    expectTold("cancelled and idle");
    EXPECT_FALSE(rig.flow->keysToHold(chatWindow).holds(KeyCode::escape, {}));

    rig.setup.enabled = false;
    // Changing the struct alone reaches no engine code; this call is what tells the engine to look
    // at its settings again and inform the listener.
    rig.flow->settingsChanged();
    expectTold("disabled");
    EXPECT_TRUE(rig.flow->keysToHold(chatWindow).keys.empty());
}

}  // namespace
