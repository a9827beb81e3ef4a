/*
 * Checks the parts beneath the KWin backend one by one: key names and layouts, global shortcuts,
 * the relay that sends keys on, the focus script and access to fake input. The name and layout
 * tests run without a KWin; the others skip themselves when there is none. In the shortcut tests
 * fake input plays the user, and a press ends either as a signal in an inbox or as a Return in the
 * Qt field. That field prints its text and exits at a Return, so a client still running after a
 * short wait means the key was held back. Callbacks fill inboxes, and tests wait for them to grow
 * beyond a known size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <gio/gio.h>
#include <cstdio>
#include <fstream>
#include <linux/input-event-codes.h>
#include <thread>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "KWinBus.h"
#include "KWinFakeInput.h"
#include "KWinFocusScript.h"
#include "KWinHold.h"
#include "KWinKeymap.h"
#include "KWinKeyRelay.h"
#include "KWinShortcuts.h"
#include "KWinTestSupport.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Inbox;
using testing::KWinClient;

TEST(KWinKeys, NamesKeysAsKglobalaccelStoresThem) {
    // A code is the modifier bits or-ed with the key, letters as capitals: Ctrl 0x04000000, Mod1
    // 0x08000000 and R 0x52 give 0x0c000052. An unknown modifier, a missing key or a key without a
    // mapping gives no code rather than a partial one.
    struct Case {
        const char* key;
        std::optional<int> code;
    } cases[] = {
        {"Return", 0x01000004},
        {"Shift+Return", 0x02000000 | 0x01000004},
        {"Ctrl+Return", 0x04000000 | 0x01000004},
        {"KP_Enter", 0x01000005},
        {"Escape", 0x01000000},
        {"Ctrl+Mod1+r", 0x04000000 | 0x08000000 | 'R'},
        {"Mod4+F12", 0x10000000 | 0x0100003b},
        {"Hyper+Return", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"Ctrl+Page_Up", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(kwinkeys::qtKey(c.key), c.code) << c.key;
}

// The names System Settings lists our actions by.
TEST(KWinKeys, ActionsAreNamedForPeople) {
    const std::pair<const char*, const char*> cases[] = {
        {"Return", "Zanifa: hold Enter while fixing"},
        {"Shift+Return", "Zanifa: hold Shift+Enter while fixing"},
        {"KP_Enter", "Zanifa: hold keypad Enter while fixing"},
        {"Ctrl+KP_Enter", "Zanifa: hold Ctrl+keypad Enter while fixing"},
        {"Escape", "Zanifa: hold Esc while fixing"},
        {"Ctrl+Mod1+r", "Zanifa: fix the selection (Ctrl+Mod1+r)"},
    };
    for (const auto& [key, name] : cases) EXPECT_EQ(kwinkeys::label(key), name) << key;
}

// KWin types fake keys and matches shortcuts with the layout set in System Settings: Ctrl+A must
// be sent with the key that gives a there (on AZERTY the one where QWERTY has Q).
TEST(KWinKeys, KeysFollowTheLayoutKWinIsGiven) {
    // Each case checks both directions. On the French layout a is typed by KEY_Q, while engine
    // code 0, which is a on the default layout, is the key named q. The list counts only with
    // Use=true, and with Russian first, which has no Latin a, KEY_A must still be found.
    struct Case {
        const char* what;
        const char* kxkbrc;
        uint32_t keysym;
        uint32_t evdev;      // of the key that types it
        int64_t code;        // an engine key code
        const char* name;    // the shortcut name of that key
    } cases[] = {
        {"no settings", "", XKB_KEY_a, KEY_A, 0, "a"},
        {"AZERTY", "[Layout]\nLayoutList=fr\nUse=true\n", XKB_KEY_a, KEY_Q, 0, "q"},
        {"AZERTY, not in use", "[Layout]\nLayoutList=fr\nUse=false\n", XKB_KEY_a, KEY_A, 0, "a"},
        {"German first", "[Layout]\nLayoutList=de,us\nVariantList=,\nUse=true\n", XKB_KEY_z, KEY_Y, 6, "y"},
        {"Russian first", "[Layout]\nLayoutList=ru,us\nVariantList=,\nUse=true\n", XKB_KEY_a, KEY_A, 0, "a"},
    };
    char dir[] = "/tmp/zanifa-kxkbrc.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // Copied because the setenv below may invalidate the string getenv returned; afterwards
    // `before` serves only to tell set from unset.
    std::string saved = before ? before : "";
    setenv("XDG_CONFIG_HOME", dir, 1);
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    for (const Case& c : cases) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // configured() reads it.
        std::ofstream(std::string(dir) + "/kxkbrc", std::ios::trunc) << c.kxkbrc;
        xkb_keymap* keymap = KWinLayout::configured().compile(context);
        ASSERT_TRUE(keymap) << c.what;
        EXPECT_EQ(evdevCodeOf(keymap, c.keysym), c.evdev) << c.what;
        xkb_keymap_unref(keymap);
        // keyName() is given no keymap, so it has to pick up the rewritten kxkbrc by itself.
        EXPECT_EQ(kwinkeys::keyName(c.code), c.name) << c.what;
    }
    xkb_context_unref(context);
    // rmdir removes only an empty directory, so the file goes first.
    std::remove((std::string(dir) + "/kxkbrc").c_str());
    rmdir(dir);
    if (before) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

// Our shortcuts on the test KWin, the Qt field as the application.
class KWinShortcutTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_KWIN();
        std::string why;
        ASSERT_TRUE(testing::userKeys(&why)) << why;
        // The callbacks do nothing but record, so a test decides for itself what a press should
        // lead to.
        shortcuts = KWinShortcuts::create(
            testing::bus(),
            {[this](const std::string& key) { pressed.push({key, Clock::now()}); },
             [this](const std::string& key) { released.push(key); },
             [this](const std::string& key) { refused.push(key); }},
            &why);
        ASSERT_TRUE(shortcuts) << why;
        client = std::make_unique<KWinClient>(std::vector<std::string>{ZANIFA_QT_ENTRY});
        // No test body starts before the field has the keyboard; keys typed earlier would go to
        // another window.
        ASSERT_TRUE(waitForActive("zanifa.test.QtEntry", 10s, client->pid())) << "the Qt field never became active";
    }
    void TearDown() override {
        shortcuts.reset();
        client.reset();
    }
    // Waits until KWin's active window is `app` (of process `pid`, when given: the field of the
    // test before may still be going), asked through a focus script of the test's own.
    bool waitForActive(const std::string& app, std::chrono::milliseconds limit, int pid = 0) {
        // Declared before the script, whose callback fills it, so that it is destroyed after it.
        Inbox<KWinWindow> windows;
        auto script = KWinFocusScript::load(testing::bus(), ZANIFA_KWIN_SCRIPT, std::getenv("XDG_RUNTIME_DIR"),
                                            [&](const KWinWindow& w) { windows.push(w); });
        if (!script) return false;
        auto deadline = Clock::now() + limit;
        // The newest report decides, and reports already there are looked at without waiting.
        // Activation is requested only after 200 ms in which nothing new came.
        for (size_t seen = 0; Clock::now() < deadline; seen = windows.size()) {
            auto all = windows.items();
            if (!all.empty() && all.back().resourceClass == app && (!pid || all.back().pid == pid)) return true;
            if (!windows.waitBeyond(seen, 200ms)) testing::activate(app, pid);
        }
        return false;
    }
    // The time is taken in the callback, so the latency test does not count the delay until its
    // own thread wakes.
    struct Press {
        std::string key;
        Clock::time_point at;
    };
    Inbox<Press> pressed;
    Inbox<std::string> released, refused;
    std::unique_ptr<KWinShortcuts> shortcuts;
    std::unique_ptr<KWinClient> client;
};

TEST_F(KWinShortcutTest, HeldReturnArrivesAsSignalReleasedReturnReachesTheField) {
    testing::typeText("helo");
    ASSERT_TRUE(shortcuts->set({"Return"}));
    EXPECT_EQ(shortcuts->held(), std::set<std::string>{"Return"});

    ASSERT_TRUE(testing::userKeys()->press(XKB_KEY_Return));
    ASSERT_TRUE(pressed.waitBeyond(0, 2s)) << "no globalShortcutPressed for the held Return";
    EXPECT_EQ(pressed.items()[0].key, "Return");
    EXPECT_TRUE(released.waitBeyond(0, 2s));
    // wait() gives no value while the program runs, so false means that no Return got through in
    // 300 ms.
    EXPECT_FALSE(client->wait(300ms)) << "the field got the held Return: " << client->output();

    // Shift+Return is not plain Return: it reaches the field while only Return is held (the Qt
    // field sends on any Return).
    ASSERT_TRUE(shortcuts->set({}));
    testing::typeText("x");
    ASSERT_TRUE(testing::userKeys()->press(XKB_KEY_Return));
    ASSERT_EQ(client->wait(5s), 0) << "the released Return never reached the field";
    EXPECT_EQ(client->output(), "helox\n");
    // The count has not moved: the second Return went to the field and raised no signal.
    EXPECT_EQ(pressed.size(), 1u);
}

TEST_F(KWinShortcutTest, KeysOfTheSetAreHeldEachOnItsOwn) {
    struct Case {
        const char* key;
        uint32_t keysym;
        std::vector<std::string> modifiers;
    } cases[] = {
        {"Shift+Return", XKB_KEY_Return, {"Shift"}},
        {"Ctrl+Return", XKB_KEY_Return, {"Control"}},
        {"KP_Enter", XKB_KEY_KP_Enter, {}},
        {"Escape", XKB_KEY_Escape, {}},
        {"Ctrl+Mod1+r", XKB_KEY_r, {"Control", "Mod1"}},
    };
    std::set<std::string> all;
    for (const Case& c : cases) all.insert(c.key);
    // The keys are held together as one set but pressed one at a time, so a signal carrying the
    // wrong name would show.
    ASSERT_TRUE(shortcuts->set(all));
    for (const Case& c : cases) {
        size_t before = pressed.size();
        ASSERT_TRUE(testing::userKeys()->press(c.keysym, c.modifiers)) << c.key;
        ASSERT_TRUE(pressed.waitBeyond(before, 2s)) << "no signal for " << c.key;
        EXPECT_EQ(pressed.items().back().key, c.key);
    }
    EXPECT_FALSE(client->wait(300ms)) << "a held key reached the field: " << client->output();
}

TEST_F(KWinShortcutTest, AutorepeatGivesOneDecisionPerPressAndRelease) {
    // The raw signals, to see that KWin really repeated.
    Inbox<std::string> raw;
    unsigned id = testing::bus().subscribe("org.kde.kglobalaccel", "org.kde.kglobalaccel.Component",
                                           "globalShortcutPressed", "/component/zanifa",
                                           [&](const char*, GVariant*) { raw.push("pressed"); });
    // Used as a scope guard: the pointer is just the address of `id`, and the deleter unsubscribes
    // even when an ASSERT returns early, while `raw` still exists.
    std::unique_ptr<void, std::function<void(void*)>> unsubscribe(&id, [](void* p) {
        testing::bus().unsubscribe(*static_cast<unsigned*>(p));
    });
    ASSERT_TRUE(shortcuts->set({"Return"}));
    ASSERT_TRUE(testing::userKeys()->key(XKB_KEY_Return, true));
    // Held long enough for the keyboard's repeat delay to pass and several repeats to follow.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(testing::userKeys()->key(XKB_KEY_Return, false));
    ASSERT_TRUE(released.waitBeyond(0, 2s));
    // Proves the premise: without repeats from KWin, the two counts of one below would show
    // nothing.
    EXPECT_GT(raw.size(), 1u) << "KWin sent no repeated presses";
    EXPECT_EQ(pressed.size(), 1u);
    EXPECT_EQ(released.size(), 1u);
}

// The engine may let a held key go while it is still down (a send-through): its release then
// never arrives as a signal, and the next press is a new one all the same.
TEST_F(KWinShortcutTest, KeyLetGoWhileDownStillDecidesTheNextPress) {
    ASSERT_TRUE(shortcuts->set({"Return"}));
    ASSERT_TRUE(testing::userKeys()->key(XKB_KEY_Return, true));
    ASSERT_TRUE(pressed.waitBeyond(0, 2s));
    // Let go between press and release, so the release that would mark the key as up does not come
    // as a signal.
    ASSERT_TRUE(shortcuts->set({}));
    ASSERT_TRUE(testing::userKeys()->key(XKB_KEY_Return, false));
    ASSERT_TRUE(shortcuts->set({"Return"}));
    ASSERT_TRUE(testing::userKeys()->press(XKB_KEY_Return));
    // One press is already in the inbox, so this waits for a second. It fails if the key is still
    // believed to be down.
    EXPECT_TRUE(pressed.waitBeyond(1, 2s)) << "the second press was taken for autorepeat";
    EXPECT_FALSE(client->wait(300ms)) << "the held Return reached the field";
}

TEST_F(KWinShortcutTest, ShortcutAnotherComponentHoldsIsRefused) {
    testing::OtherShortcut other(0x01000004);  // plain Return
    ASSERT_TRUE(other.held());
    // One refusal makes set() return false, yet the other keys of the set are held all the same,
    // as the Escape below shows.
    EXPECT_FALSE(shortcuts->set({"Return", "Escape"}));
    EXPECT_EQ(shortcuts->refused(), std::set<std::string>{"Return"});
    EXPECT_EQ(shortcuts->held(), std::set<std::string>{"Escape"});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.items()[0], "Return");
}

// A run killed while it held Return leaves the shortcut active in kglobalaccel; the next start
// releases it.
TEST_F(KWinShortcutTest, StartReleasesWhatAKilledRunHeld) {
    // The fixture's own holder goes first, leaving the probe as the one that holds Return.
    shortcuts.reset();
    {
        KWinClient killed({ZANIFA_KWIN_PROBE, "hold", "Return"});
        ASSERT_TRUE(killed.waitForOutput("held", 5s)) << killed.output();
        // Killed outright, the probe has no chance to release its key.
        killed.kill();
    }
    ASSERT_TRUE(waitForActive("zanifa.test.QtEntry", 5s, client->pid()));
    testing::typeText("a");
    ASSERT_TRUE(testing::userKeys()->press(XKB_KEY_Return));
    // Establishes the premise that the dead run's shortcut still swallows Return; otherwise the
    // success below would prove nothing.
    ASSERT_FALSE(client->wait(300ms)) << "kglobalaccel no longer holds the dead run's Return";

    // Creating the object must be enough to release the leftovers: no set() follows, and no
    // callbacks are needed.
    shortcuts = KWinShortcuts::create(testing::bus(), {});
    ASSERT_TRUE(shortcuts);
    ASSERT_TRUE(testing::userKeys()->press(XKB_KEY_Return));
    ASSERT_EQ(client->wait(5s), 0) << "Return still held after the clean-up";
    EXPECT_EQ(client->output(), "a\n");
}

TEST_F(KWinShortcutTest, ExitReleasesTheHeldKeys) {
    ASSERT_TRUE(shortcuts->set({"Return"}));
    // Destroying the holder is the whole release; no set({}) comes before it.
    shortcuts.reset();
    testing::typeText("b");
    ASSERT_TRUE(testing::userKeys()->press(XKB_KEY_Return));
    ASSERT_EQ(client->wait(5s), 0) << "Return still held after the holder ended";
    EXPECT_EQ(client->output(), "b\n");
    EXPECT_EQ(testing::ourActions(), 0u) << "our actions stayed in the shortcut settings";
}

// A held key the engine passes after all (a race) still reaches the field, once; one it swallows
// does not; the engine's own Return goes past our shortcut of it.
TEST_F(KWinShortcutTest, RelaySendsOnWhatTheEngineLetsPass) {
    bool swallow = true;
    // The relay asks this function about a caught key, and `swallow` is captured by reference, so
    // changing it later changes the answer.
    KWinKeyRelay relay(*shortcuts, *testing::userKeys(), [&](const std::string&) { return swallow; });
    ASSERT_TRUE(relay.setKeys({"Return", "Escape"}));
    testing::typeText("ab");
    Inbox<bool> decisions;
    // The fixture's callbacks only record presses, so the test plays the backend's part here and
    // passes the raw signal to the relay.
    unsigned id = testing::bus().subscribe(
        "org.kde.kglobalaccel", "org.kde.kglobalaccel.Component", "globalShortcutPressed", "/component/zanifa",
        [&](const char*, GVariant* p) {
            const char* action = nullptr;
            // With &s the string is borrowed from the variant, so it is not freed and is valid
            // only during this call. The null pointers skip the component and the timestamp.
            g_variant_get(p, "(&s&sx)", nullptr, &action, nullptr);
            if (std::string(action) == "hold Return") decisions.push(relay.onPressed("Return"));
        });
    // Unsubscribed on every way out: the handler uses this test's locals.
    std::unique_ptr<void, std::function<void(void*)>> unsubscribe(&id, [](void* p) {
        testing::bus().unsubscribe(*static_cast<unsigned*>(p));
    });
    ASSERT_TRUE(testing::userKeys()->press(XKB_KEY_Return));
    ASSERT_TRUE(decisions.waitBeyond(0, 2s));
    EXPECT_FALSE(client->wait(300ms)) << "a swallowed Return reached the field";

    swallow = false;
    ASSERT_TRUE(testing::userKeys()->press(XKB_KEY_Return));
    ASSERT_TRUE(decisions.waitBeyond(1, 2s));
    ASSERT_EQ(client->wait(5s), 0) << "the passed Return never reached the field";
    EXPECT_EQ(client->output(), "ab\n");
    // Two presses, two decisions: a third would mean that the Return the relay sent on had come
    // back through the shortcut.
    EXPECT_EQ(decisions.size(), 2u) << "our own Return was caught again";
    // Sending a key on must leave the hold as it was, ready for the next press.
    EXPECT_EQ(shortcuts->held(), (std::set<std::string>{"Escape", "Return"}));
}

TEST_F(KWinShortcutTest, RelaySendsTheEnginesReturnPastItsShortcut) {
    KWinKeyRelay relay(*shortcuts, *testing::userKeys(), [](const std::string&) { return true; });
    ASSERT_TRUE(relay.setKeys({"Return"}));
    testing::typeText("cd");
    // No user press is involved here: the relay types Return by itself although that key is in its
    // held set.
    ASSERT_TRUE(relay.sendThrough("Return"));
    ASSERT_EQ(client->wait(5s), 0) << "the engine's Return never reached the field";
    EXPECT_EQ(client->output(), "cd\n");
    // Neither the signal nor a lost hold may remain as a trace of the send.
    EXPECT_EQ(pressed.size(), 0u) << "our own Return was caught";
    EXPECT_EQ(shortcuts->held(), std::set<std::string>{"Return"});
}

// Figures for the notes: key to signal, setShortcut and setInactive.
TEST_F(KWinShortcutTest, MeasuresKeyToSignalAndHoldTimes) {
    std::vector<double> keyToSignal, hold, release;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(shortcuts->set({"Return"}));
        hold.push_back(shortcuts->lastHoldTime().count() / 1000.0);
        size_t before = pressed.size();
        // Taken before the press is sent, so the figure covers the whole way from the fake key to
        // the callback.
        auto start = Clock::now();
        testing::userKeys()->press(XKB_KEY_Return);
        ASSERT_TRUE(pressed.waitBeyond(before, 2s));
        keyToSignal.push_back(std::chrono::duration<double, std::milli>(pressed.items().back().at - start).count());
        // Released in each round so that the next set() really has to take the shortcut again and
        // gives a new hold time.
        ASSERT_TRUE(shortcuts->set({}));
        release.push_back(shortcuts->lastReleaseTime().count() / 1000.0);
    }
    // Takes its list by value, so sorting leaves the samples in order. With 20 values it returns
    // index 10, the upper of the two in the middle.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("KWin: key -> signal %.2f ms, setShortcut %.2f ms, setInactive %.2f ms (medians of 20)\n",
                median(keyToSignal), median(hold), median(release));
    EXPECT_FALSE(client->wait(100ms)) << "a held Return reached the field";
}

TEST(KWinFocus, ScriptReportsTheActivatedClientAndUnloadsOnExit) {
    REQUIRE_KWIN();
    Inbox<KWinWindow> windows;
    std::string why;
    auto script = KWinFocusScript::load(testing::bus(), ZANIFA_KWIN_SCRIPT, std::getenv("XDG_RUNTIME_DIR"),
                                        [&](const KWinWindow& w) { windows.push(w); }, &why);
    ASSERT_TRUE(script) << why;
    KWinClient client({ZANIFA_QT_ENTRY});
    std::optional<KWinWindow> entry;
    auto deadline = Clock::now() + 10s;
    // Looks through all the reports, not just the last, because another window may be reported
    // before or after the field.
    for (size_t seen = 0; !entry && Clock::now() < deadline; seen = windows.size()) {
        for (const KWinWindow& w : windows.items())
            if (w.resourceClass == "zanifa.test.QtEntry") entry = w;
        windows.waitBeyond(seen, 200ms);
    }
    ASSERT_TRUE(entry) << "no report names the Qt field";
    EXPECT_EQ(entry->desktopFileName, "zanifa.test.QtEntry");
    EXPECT_GE(entry->width, 400);
    EXPECT_GE(entry->height, 40);
    EXPECT_GT(entry->output.width, 0) << "no output for the window";
    for (const KWinWindow& w : windows.items()) EXPECT_FALSE(w.resourceClass.empty());

    // Dropping the object must unload the script, which KWin is then asked about directly.
    script.reset();
    GVariant* r = testing::bus().call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded",
                                      g_variant_new("(s)", KWinFocusScript::pluginName), "(b)");
    ASSERT_TRUE(r);
    // Starts as TRUE so that the check can't pass unless the reply says otherwise.
    gboolean loaded = TRUE;
    g_variant_get(r, "(b)", &loaded);
    g_variant_unref(r);
    EXPECT_FALSE(loaded) << "the focus script stayed in KWin";
}

TEST(KWinFocus, CallsFromAnyoneButKWinAreIgnored) {
    REQUIRE_KWIN();
    Inbox<KWinWindow> windows;
    auto script = KWinFocusScript::load(testing::bus(), ZANIFA_KWIN_SCRIPT, std::getenv("XDG_RUNTIME_DIR"),
                                        [&](const KWinWindow& w) { windows.push(w); });
    ASSERT_TRUE(script);
    std::this_thread::sleep_for(300ms);  // the report of what is active now
    size_t before = windows.size();
    // A second connection has a unique name of its own, so its call comes from a sender that is
    // not KWin.
    auto other = KWinBus::open(testing::kwinSession()->bus);
    ASSERT_TRUE(other);
    GVariant* r = other->call(testing::bus().uniqueName().c_str(), "/app/zanifa/KWinFocus", "app.zanifa.KWinFocus",
                              "activated", g_variant_new("(s)", R"({"resourceClass":"forged"})"), nullptr);
    // Whether the call is answered or refused does not matter; what counts is that no window is
    // reported.
    if (r) g_variant_unref(r);
    EXPECT_FALSE(windows.waitBeyond(before, 300ms)) << "a forged report was taken";
}

TEST(KWinFakeInputAccess, RefusalIsReportedForABinaryWithoutDesktopEntry) {
    REQUIRE_KWIN();
    // The probe is a different binary, so KWin's decision about it is independent of the access
    // this program has.
    KWinClient probe({ZANIFA_KWIN_PROBE, "fake-input"});
    ASSERT_EQ(probe.wait(10s), 3) << probe.output();
    std::string out = probe.output();
    EXPECT_NE(out.find("X-KDE-Wayland-Interfaces"), std::string::npos) << out;
    EXPECT_NE(out.find("kwin_probe"), std::string::npos) << "the refusal names the binary: " << out;
    // The same code is granted to a binary a desktop entry lists (this test program).
    std::string why;
    EXPECT_TRUE(testing::userKeys(&why)) << why;
}

}  // namespace
}  // namespace zanifa
