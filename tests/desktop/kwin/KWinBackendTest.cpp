// The KWin backend with the real engine on the test KWin: Qt fields as the applications, the
// test's own fake input as the person at the keyboard, a model of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <gio/gio.h>
#include <mutex>
#include <thread>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "Flow.h"
#include "KWinBackend.h"
#include "KWinBus.h"
#include "KWinFakeInput.h"
#include "KWinFocusScript.h"
#include "KWinTestSupport.h"
#include "LLM.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;
using testing::Inbox;
using testing::KWinClient;

constexpr const char* listedApp = "zanifa.test.QtEntry";
constexpr const char* otherApp = "zanifa.test.OtherEntry";

// Answers in capitals; while stalled, only once cancelled.
class Model : public LLM {
public:
    // The text is recorded before any stall, so a test that waits on `asked` knows a run is under
    // way. A cancelled stall still ends in the capitals as an answer: dropping it is the engine's
    // job, and the Esc test depends on that.
    LLMReply rewrite(const std::string& text, const CancelToken& cancel) override {
        asked.push(text);
        while (stalled && !cancel.isCancelled()) std::this_thread::sleep_for(5ms);
        std::string upper = text;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return LLMReply::answer(upper);
    }
    // Atomic because a test flips it while rewrite() may be polling it on another thread.
    std::atomic<bool> stalled{false};
    Inbox<std::string> asked;
};

class Panel : public HUDPresenter {
public:
    void show(const std::string& text, std::optional<double>) override { shown.push(text); }
    void hide() override {}
    Inbox<std::string> shown;
};

// Ties a backend and a flow to each other: the flow works through the backend's clipboard, keys
// and platform, and the backend's key handlers call into the flow. A test may set `config`
// directly before start(); after that, changes go through setApps(). Then field() brings up a
// focused window and press() plays the user.
class KWinBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_KWIN();
        std::string why;
        // Asking for the fake input here fails the test early with the reason, and press() can
        // then dereference userKeys() unchecked.
        ASSERT_TRUE(testing::userKeys(&why)) << why;
        config.apps = {listedApp};
    }
    void TearDown() override { stop(); }

    void start() {
        KWinBackend::Options options;
        options.waylandDisplay = testing::kwinSession()->waylandDisplay;
        options.bus = testing::kwinSession()->bus;
        options.script = ZANIFA_KWIN_SCRIPT;
        options.hud = panel;
        options.log = [this](const std::string& line) { log.push(line); };
        std::string why;
        backend = KWinBackend::create(options, &why);
        ASSERT_TRUE(backend) << why;
        // Both observers are set before install(), so what it reports on the way is recorded too.
        backend->setFocusObserver([this](const Focus& f) { focused.push(f.app.value_or("")); });
        backend->setHotkeyTakenObserver([this, b = backend.get()](bool) { told.push(b->status()); });
        flow = std::make_unique<Flow>(
            backend->clipboard(), backend->keys(), model, backend->hud(), backend->platform(),
            [this] {
                // The flow gets a copy made under the lock, since it may ask from another thread
                // while setApps() replaces the list.
                std::lock_guard lock(configMutex);
                return config;
            },
            [this](const std::string& line) { log.push(line); });
        // Plain pointers are enough in these callbacks because stop() cuts both directions before
        // either object is gone.
        KWinBackend* b = backend.get();
        flow->setHoldChangedListener([b] { b->holdChanged(); });
        Flow* f = flow.get();
        ASSERT_TRUE(backend->install({[f](int64_t code, Mods mods, const Focus& focus) {
                                          return f->handleKey(code, mods, focus);
                                      },
                                      [f](const Focus& focus) { return f->keysToHold(focus); }}))
            << backend->reason();
    }
    // The order matters: the flow's listener points at the backend, so it is cleared first, and
    // the backend's key handlers point at the flow, so the backend goes before the flow. Calling
    // it twice, or after a skipped SetUp, does nothing.
    void stop() {
        if (flow) flow->setHoldChangedListener({});
        backend.reset();
        flow.reset();
    }
    void setApps(std::set<std::string> apps) {
        {
            std::lock_guard lock(configMutex);
            config.apps = std::move(apps);
        }
        // Called after the lock is released: a config read from inside it on this thread would
        // otherwise deadlock on the mutex.
        flow->settingsChanged();
        ASSERT_TRUE(backend->settle(2s));
    }
    // A field of `app` on screen, focused, and the keys held for it.
    std::unique_ptr<KWinClient> field(const std::string& app) {
        // Started with --keep because some tests send several lines from one field.
        auto client = std::make_unique<KWinClient>(std::vector<std::string>{ZANIFA_QT_ENTRY, "--keep", "--app-id", app});
        EXPECT_TRUE(waitForFocus(app)) << "the field " << app << " never had the focus";
        return client;
    }
    // KWin need not activate a new window while another has the keyboard: it is asked to.
    bool waitForFocus(const std::string& app, std::chrono::milliseconds limit = 10s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        // With `seen` at 0 the first wait ends at once if any report is already there; later
        // rounds wait for a newer one. Only the last report counts, so a window that had the focus
        // and lost it again does not pass. After 300 ms without news the window is activated by
        // request.
        for (size_t seen = 0; std::chrono::steady_clock::now() < deadline; seen = focused.size()) {
            auto all = focused.items();
            if (!all.empty() && all.back() == app) return backend->settle(2s);
            if (!focused.waitBeyond(seen, 300ms)) testing::activate(app);
        }
        return false;
    }
    bool waitIdle(std::chrono::milliseconds limit = 5s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (flow->isBusy()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        // The end of a run changes which keys are held, so idle here also means that this change
        // has settled.
        return backend->settle(2s);
    }
    void press(uint32_t keysym, std::vector<std::string> modifiers = {}) {
        ASSERT_TRUE(testing::userKeys()->press(keysym, modifiers));
    }

    std::mutex configMutex;
    FlowConfig config;
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::shared_ptr<Panel> panel = std::make_shared<Panel>();
    // Declared ahead of the backend and the flow, whose callbacks push into them, so they are
    // destroyed later.
    Inbox<std::string> log, focused;
    Inbox<DesktopBackend::Status> told;  // the status at each call of the hotkey observer
    std::unique_ptr<KWinBackend> backend;
    std::unique_ptr<Flow> flow;
};

TEST_F(KWinBackendTest, EnterFixesTheMessageAndTheNextEnterSendsIt) {
    start();
    auto entry = field(listedApp);
    EXPECT_TRUE(backend->heldKeys().count("Return"));
    testing::typeText("helo ther my frend");
    press(XKB_KEY_Return);
    ASSERT_TRUE(model->asked.waitBeyond(0, 5s)) << "the held Return started no run";
    EXPECT_EQ(model->asked.items()[0], "helo ther my frend");
    ASSERT_TRUE(waitIdle());
    press(XKB_KEY_Return);
    ASSERT_TRUE(entry->waitForOutput("HELO THER MY FREND\n", 5s)) << entry->output();
    // Still one request: the second Return went through to the field without a new run.
    EXPECT_EQ(model->asked.size(), 1u);
    // That Enter used the send-through window: the next message is fixed again.
    ASSERT_TRUE(backend->settle(2s));
    testing::typeText("anothr mesage to chek now");
    press(XKB_KEY_Return);
    ASSERT_TRUE(model->asked.waitBeyond(1, 5s)) << "the next message went out unchecked: " << entry->output();
    EXPECT_EQ(entry->output(), "HELO THER MY FREND\n");
}

TEST_F(KWinBackendTest, KeysTheEngineLetsPassReachTheField) {
    struct Case {
        const char* what;
        std::set<std::string> apps;
        std::vector<std::string> modifiers;
        const char* text;
    } cases[] = {
        {"Return in an unlisted app", {}, {}, "one two three four"},
        {"Shift+Return in a listed app", {listedApp}, {"Shift"}, "five six seven eight"},
    };
    start();
    auto entry = field(listedApp);
    for (const Case& c : cases) {
        // The window stays the same throughout; whether it counts as listed is changed by the
        // config alone.
        setApps(c.apps);
        testing::typeText(c.text);
        press(XKB_KEY_Return, c.modifiers);
        EXPECT_TRUE(entry->waitForOutput(std::string(c.text) + "\n", 5s)) << c.what << ": " << entry->output();
    }
    EXPECT_EQ(model->asked.size(), 0u);
}

TEST_F(KWinBackendTest, EscCancelsTheRunAndTheTextStays) {
    // The stall keeps the run open long enough to look at the keys held during a fix.
    model->stalled = true;
    start();
    auto entry = field(listedApp);
    testing::typeText("helo ther my frend");
    press(XKB_KEY_Return);
    ASSERT_TRUE(model->asked.waitBeyond(0, 5s));
    ASSERT_TRUE(backend->settle(2s));
    EXPECT_TRUE(backend->heldKeys().count("Escape")) << "Esc not held while fixing";
    EXPECT_TRUE(backend->heldKeys().count("Shift+Return")) << "Enter with modifiers not held while fixing";
    press(XKB_KEY_Escape);
    ASSERT_TRUE(waitIdle()) << "Esc did not end the run";
    EXPECT_FALSE(backend->heldKeys().count("Escape"));
    // With no app listed Return is left to the field, which then prints what it contains. The
    // original lower-case text shows that the cancelled answer was not pasted.
    setApps({});
    press(XKB_KEY_Return);
    EXPECT_TRUE(entry->waitForOutput("helo ther my frend\n", 5s)) << entry->output();
}

TEST_F(KWinBackendTest, HotkeyFixesTheSelection) {
    // Without listed apps Return stays free, so the hotkey is the one key held and the final
    // Return needs no send-through.
    config.apps = {};
    start();
    auto entry = field(listedApp);
    EXPECT_EQ(backend->heldKeys(), std::set<std::string>{"Ctrl+Alt+r"});
    testing::typeText("helo ther my frend");
    press(XKB_KEY_a, {"Control"});
    press(XKB_KEY_r, {"Control", "Mod1"});
    ASSERT_TRUE(model->asked.waitBeyond(0, 5s)) << "the hotkey started no run";
    ASSERT_TRUE(waitIdle());
    press(XKB_KEY_Return);
    EXPECT_TRUE(entry->waitForOutput("HELO THER MY FREND\n", 5s)) << entry->output();
}

TEST_F(KWinBackendTest, FixIsNotPastedIntoTheWindowThatTookTheFocus) {
    model->stalled = true;
    start();
    auto listed = field(listedApp);
    testing::typeText("helo ther my frend");
    press(XKB_KEY_Return);
    ASSERT_TRUE(model->asked.waitBeyond(0, 5s));
    auto other = field(otherApp);
    testing::typeText("mine");
    // The answer is let go once the other field has the focus, so a paste or a Return sent by the
    // run would now show up in the wrong place.
    model->stalled = false;
    ASSERT_TRUE(waitIdle());
    press(XKB_KEY_Return);
    EXPECT_TRUE(other->waitForOutput("mine\n", 5s)) << "the other field: " << other->output();
    EXPECT_EQ(listed->output(), "") << "the run's own Return went out";
}

// A switch to an unlisted window followed at once by Return: the Return KWin still caught for
// the listed window goes on to the unlisted one, every time.
TEST_F(KWinBackendTest, ReturnRightAfterASwitchToAnUnlistedWindowIsNotLost) {
    start();
    auto other = field(otherApp);
    auto listed = field(listedApp);
    // The test's own report of each activation, sent by KWin with the backend's.
    Inbox<std::string> activated;
    // The plugin name of its own lets this script run beside the backend's focus script.
    auto watch = KWinFocusScript::load(
        testing::bus(), ZANIFA_KWIN_SCRIPT, std::getenv("XDG_RUNTIME_DIR"),
        [&](const KWinWindow& w) { activated.push(w.resourceClass); }, nullptr, "zanifa-test-focus");
    ASSERT_TRUE(watch);
    // Waits for KWin's report alone. waitForFocus() would also settle the backend, and the Return
    // would then no longer fall in the gap between the switch and the release of the key.
    auto switched = [&](const std::string& app) {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        for (size_t seen = 0; std::chrono::steady_clock::now() < deadline; seen = activated.size()) {
            auto all = activated.items();
            if (!all.empty() && all.back() == app) return true;
            activated.waitBeyond(seen, 100ms);
        }
        return false;
    };
    constexpr int tries = 50;
    for (int i = 0; i < tries; ++i) {
        ASSERT_TRUE(testing::activate(listedApp));
        ASSERT_TRUE(waitForFocus(listedApp));
        ASSERT_TRUE(backend->heldKeys().count("Return"));
        ASSERT_TRUE(testing::activate(otherApp));
        ASSERT_TRUE(switched(otherApp));
        press(XKB_KEY_Return);
        ASSERT_TRUE(waitForFocus(otherApp));
    }
    std::string want;
    // A Return in the empty field prints a bare newline, so 50 tries must give exactly 50: fewer
    // means a lost key, more a doubled one.
    for (int i = 0; i < tries; ++i) want += "\n";
    EXPECT_TRUE(other->waitForOutput(want, 5s));
    EXPECT_EQ(other->output(), want);
    EXPECT_EQ(listed->output(), "");
    EXPECT_EQ(model->asked.size(), 0u);
}

TEST_F(KWinBackendTest, RefusedShortcutsAreToldAndLogged) {
    // Keys are written as kglobalaccel stores them: the hotkey is the Ctrl bit 0x04000000 and the
    // Alt bit 0x08000000 or-ed with a capital R.
    struct Case {
        const char* what;
        int32_t key;
        DesktopBackend::Status status;
        bool hotkeyTaken;
        const char* reasonSays;
    } cases[] = {
        {"Return", 0x01000004, DesktopBackend::Status::grabsRefused, false, "holds Enter as its global shortcut"},
        {"the hotkey", 0x04000000 | 0x08000000 | 'R', DesktopBackend::Status::working, true, "hotkey is taken"},
    };
    for (const Case& c : cases) {
        // The key is taken before start(), so that install() meets the refusal, and is given up at
        // the end of the round, after stop().
        testing::OtherShortcut taken(c.key);
        ASSERT_TRUE(taken.held()) << c.what;
        // The inbox lives through both cases, so the wait below counts from its size before this
        // start.
        const size_t toldBefore = told.size();
        start();
        auto entry = field(listedApp);
        EXPECT_EQ(backend->status(), c.status) << c.what;
        EXPECT_EQ(backend->hotkeyTaken(), c.hotkeyTaken) << c.what;
        EXPECT_NE(backend->reason().find(c.reasonSays), std::string::npos) << c.what << ": " << backend->reason();
        // The status menu hears of it.
        ASSERT_TRUE(told.waitBeyond(toldBefore, 2s)) << c.what;
        EXPECT_EQ(told.items().back(), c.status) << c.what;
        bool logged = false;
        for (const std::string& line : log.items()) logged = logged || line.find("another program") != std::string::npos;
        EXPECT_TRUE(logged) << c.what;
        stop();
    }
}

TEST(KWinBackendAccess, WithoutFakeInputNothingIsHeldAndTheReasonSaysWhatToDo) {
    REQUIRE_KWIN();
    // Run as a separate program because this test binary itself is granted fake input.
    KWinClient probe({ZANIFA_KWIN_PROBE, "backend"});
    ASSERT_EQ(probe.wait(10s), 3) << probe.output();
    std::string out = probe.output();
    EXPECT_NE(out.find("cmake --install"), std::string::npos) << out;
    EXPECT_NE(out.find("X-KDE-Wayland-Interfaces"), std::string::npos) << out;
    // A held key that can't be sent on would be lost to the user, so no shortcut may be made in
    // this state.
    EXPECT_EQ(testing::ourActions(), 0u) << "shortcuts were made without a way to send keys on";
}

}  // namespace
}  // namespace zanifa
