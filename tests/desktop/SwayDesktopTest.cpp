/*
 * Drives a live sway session with real client windows to check the clipboard, the virtual
 * keyboards, key bindings, the key relay and the overlay. Text entry clients serve as the probe:
 * they exit and print their text once Return reaches them, so their exit and output tell which
 * keys got through. The first group of tests edits a field by shortcuts in several clients. The
 * second binds Return and watches two sides, the binding events collected on the events thread and
 * the entry that should or should not receive the key. The keyboards and the command connection
 * are shared through the testing helpers, so a test that changes them has to put them back.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include "DataControlClipboard.h"
#include "LayerOverlay.h"
#include "SwayBindings.h"
#include "SwayEvents.h"
#include "SwayIpc.h"
#include "SwayKeyRelay.h"
#include "SwayTestSupport.h"
#include "VirtualKeyboard.h"
#include "WaylandConnection.h"
#include "WaylandKeys.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;
using testing::EntryClient;
using testing::WaylandClient;

// Each test runs once per entry client, with a fresh client process that already has the focus
// when the body starts.
class EntryTest : public ::testing::TestWithParam<EntryClient> {
protected:
    void SetUp() override {
        REQUIRE_SWAY();
        clipboard = DataControlClipboard::create(testing::zanifaConnection());
        // A fatal failure in SetUp makes gtest skip the test body, so the bodies use the clipboard
        // and the client without checking them again.
        ASSERT_TRUE(clipboard);
        client = std::make_unique<WaylandClient>(GetParam().argv);
        window = testing::waitForFocus(GetParam().appId, 10s);
        ASSERT_TRUE(window) << GetParam().appId << " never got the focus";
    }
    // Selects the field and copies it, as a run does; the text once the copy is on the clipboard.
    std::optional<std::string> copyField(WaylandKeys& keys) {
        // Read before the copy is sent. Taken afterwards, the count could already include the new
        // copy, and the wait below would run out.
        int64_t before = clipboard->changeCount();
        testing::settle();
        keys.selectAll();
        keys.copy();
        if (!clipboard->waitForChange(before, 5.0)) return std::nullopt;
        return clipboard->string();
    }
    // Pastes `text` over the selection and sends the field: the app prints what it holds.
    void pasteAndSend(WaylandKeys& keys, const std::string& text) {
        clipboard->setString(text);
        keys.paste();
        // Enter must not go out before the app has fetched the pasted text, or the field could be
        // sent with its old content.
        EXPECT_TRUE(clipboard->waitForRead(5.0)) << "the app never read the paste";
        keys.enter();
        // A fatal assertion in a helper returns from the helper only; the calling test carries on
        // after it.
        ASSERT_EQ(client->wait(5s), 0);
        EXPECT_EQ(client->output(), text + "\n");
    }
    std::unique_ptr<DataControlClipboard> clipboard;
    std::unique_ptr<WaylandClient> client;
    std::optional<SwayWindow> window;
};

TEST_P(EntryTest, VirtualKeyboardSelectsCopiesPastesAndSends) {
    WaylandKeys keys(testing::zanifaKeyboard());
    testing::typeText("helo wrld");
    EXPECT_EQ(copyField(keys), "helo wrld");

    // Were the text still selected, the z would replace it and the next copy would give just "z".
    keys.collapseToEnd();
    testing::typeText("z");
    EXPECT_EQ(copyField(keys), "helo wrldz") << "the selection ends with the caret at the end";

    pasteAndSend(keys, "hello world");
}

// Compiles the keymap text to count its layouts; text that does not compile counts as 0. The unref
// calls accept the null keymap of that case.
int layoutCount(const std::string& keymapText) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = xkb_keymap_new_from_string(context, keymapText.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    int n = keymap ? static_cast<int>(xkb_keymap_num_layouts(keymap)) : 0;
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return n;
}

// Builds the keymap for a comma-separated layout list, so "us,ru" gives one keymap with two
// layouts. An empty string means it could not be built.
std::string keymapOf(const char* layouts) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names = {};
    names.layout = layouts;
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    std::string result = text ? text : "";
    // xkbcommon hands over a malloc'd string, so it is released with free once copied; free
    // accepts null.
    free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return result;
}

// The user adds a Cyrillic layout after we started and makes it the active one (as sway's
// input event then tells the backend): our keyboard takes the seat's new keymap, and Ctrl+A/C/V
// still select, copy and paste.
TEST_P(EntryTest, ShortcutsFollowASecondLayout) {
    VirtualKeyboard& user = testing::userKeyboard();
    VirtualKeyboard& ours = testing::zanifaKeyboard();
    // Saves the keymap before it is changed and puts it back in the destructor, which also runs
    // when an ASSERT leaves the test early. Without it, later tests would type on the shared
    // keyboards with the second layout still active.
    struct Restore {
        std::string keymap = testing::userKeyboard().keymapText();
        ~Restore() {
            testing::userKeyboard().setKeymap(keymap);
            testing::userKeyboard().setLayout(0);
            testing::zanifaKeyboard().setLayout(0);
        }
    } restore;
    ASSERT_TRUE(user.setKeymap(keymapOf("us,ru")));
    testing::typeText("helo wrld");  // the user's keyboard, and its keymap, are the seat's now
    auto deadline = std::chrono::steady_clock::now() + 2s;
    // The new keymap reaches our keyboard asynchronously, so this polls every 5 ms for at most 2 s
    // until both layouts, us and ru, are there.
    while (layoutCount(ours.keymapText()) != 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(layoutCount(ours.keymapText()), 2) << "our keyboard kept its first keymap";
    // Layouts count from 0, so 1 is the second one in "us,ru". Both keyboards are switched, since
    // each holds its own active layout.
    user.setLayout(1);
    ours.setLayout(1);
    // A space is the same character in both layouts, so the expected text stays the same with the
    // second one active.
    testing::typeText(" ");

    WaylandKeys keys(ours);
    EXPECT_EQ(copyField(keys), "helo wrld ");
    pasteAndSend(keys, "hello world");
}

INSTANTIATE_TEST_SUITE_P(Clients, EntryTest, ::testing::ValuesIn(testing::entryClients()),
                         [](const auto& info) { return std::string(info.param.name); });

// Binding events as they arrive on the events thread.
struct BindingLog {
    // Guards bindings and focus, which the events thread writes while the test thread waits on
    // them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SwayBinding> bindings;
    std::optional<SwayWindow> focus;

    // The handlers capture this, so the log must neither move nor be destroyed while the events
    // object that holds them is running.
    SwayEvents::Handlers handlers() {
        return {[this](const SwayBinding& b) {
                    std::lock_guard lock(mutex);
                    bindings.push_back(b);
                    changed.notify_all();
                },
                [this](const std::optional<SwayWindow>& w) {
                    std::lock_guard lock(mutex);
                    focus = w;
                    changed.notify_all();
                },
                {},
                {}};
    }
    // Counts from the start of the log, so events that arrived before the call are included.
    // Returns false if fewer than count are there at the limit.
    bool waitFor(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return bindings.size() >= count; });
    }
    // Only the latest focused window is kept; one that had the focus briefly and lost it again can
    // be missed.
    bool waitForFocus(const std::string& app, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return focus && focus->app == app; });
    }
};

// Each test starts with a focused zenity entry that holds "sent" but has not been submitted. If it
// exits and prints "sent", a Return got through; if it keeps running, the key was held back.
class SwayBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SWAY();
        // The process id keeps the records of test processes running side by side apart. A file
        // left under the same name is removed, so a test starts with no recorded bindings.
        record = ::testing::TempDir() + "zanifa-sway-bindings-" + std::to_string(getpid());
        std::remove(record.c_str());
        events = SwayEvents::start(testing::swaySession()->swaySocket, log.handlers());
        ASSERT_TRUE(events);
        // The first entry client has to be the zenity one, since the waits below look for that app
        // id.
        entry = std::make_unique<WaylandClient>(testing::entryClients()[0].argv);
        ASSERT_TRUE(testing::waitForFocus("zenity", 10s));
        // The tree may say so before our own event thread has heard of it; the relay asks the latter.
        ASSERT_TRUE(log.waitForFocus("zenity", 10s)) << "no window event for the entry";
        testing::typeText("sent");
    }
    void pressReturn() {
        testing::userKeyboard().press(XKB_KEY_Return, false);
        testing::settle();
    }

    std::string record;
    // Declared before events so that it is destroyed after it: the handlers passed to events write
    // into this log.
    BindingLog log;
    std::unique_ptr<SwayEvents> events;
    std::unique_ptr<WaylandClient> entry;
};

TEST_F(SwayBindingTest, ABoundReturnIsAnEventAndUnbindingLetsItThrough) {
    SwayBindings bindings(testing::swayCommands(), record);
    ASSERT_TRUE(bindings.set({"Return", "Shift+Return"}));
    pressReturn();
    ASSERT_TRUE(log.waitFor(1, 2s)) << "no binding event";
    EXPECT_EQ(log.bindings[0].inputCode, 36u) << "bound by its code: xkb's Return";
    EXPECT_EQ(log.bindings[0].command, SwayBindings::command);
    // Return would submit the entry and end the client, so no exit within 300 ms shows that the
    // key was held back.
    EXPECT_FALSE(entry->wait(300ms)) << "the app got the bound Return";

    // The new set replaces the old one: Return is missing from it and is unbound, while
    // Shift+Return stays bound.
    ASSERT_TRUE(bindings.set({"Shift+Return"}));
    pressReturn();
    ASSERT_EQ(entry->wait(5s), 0) << "Return did not reach the app after unbinding";
    EXPECT_EQ(entry->output(), "sent\n");
    // The second Return made no event, so the log still holds just the first.
    EXPECT_EQ(log.bindings.size(), 1u);
}

// The test session's sway config binds Mod4+Return for the user.
TEST_F(SwayBindingTest, LeavesTheUsersOwnBindingsAlone) {
    {
        // The inner scope makes the destructor run before the check below, which looks at what is
        // left of the user's binding.
        SwayBindings bindings(testing::swayCommands(), record);
        ASSERT_TRUE(bindings.userKeys().count("mod4+return")) << "the test config binds Mod4+Return";
        // Super+Return is the user's Mod4+Return in another spelling, so it is skipped. Return is
        // bound all the same, and the false result reports that not every key was.
        EXPECT_FALSE(bindings.set({"Return", "Super+Return"})) << "a key was left out";
        EXPECT_EQ(bindings.bound(), (std::set<std::string>{"Return"}));
    }
    // Still there after our bindings came and went: it can be removed (and is put back).
    EXPECT_TRUE(testing::swayCommands().command("unbindsym Mod4+Return")) << "the user's binding is gone";
    testing::swayCommands().command("bindsym Mod4+Return nop user-terminal");
}

TEST_F(SwayBindingTest, TheStartUpCleanRemovesABindingAKilledProcessLeft) {
    pid_t child = fork();
    if (child == 0) {
        // The child opens a connection of its own; on the inherited socket its requests and
        // replies would mix with the parent's.
        auto ipc = SwayIpc::connect(testing::swaySession()->swaySocket);
        auto* bindings = new SwayBindings(*ipc, record);  // never destroyed: killed below
        bindings->set({"Return"});
        // SIGKILL cannot be caught, so no destructor or exit handler runs, and both the binding in
        // sway and the record file stay behind.
        raise(SIGKILL);
        // Reached only if the signal could not be raised; it keeps the child from returning into
        // the test runner.
        _exit(1);
    }
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    pressReturn();
    ASSERT_TRUE(log.waitFor(1, 2s)) << "the killed process's binding should still be there";
    EXPECT_FALSE(entry->wait(300ms));

    // The result is the number of bindings removed: 1 for the recorded Return, then 0 below.
    EXPECT_EQ(SwayBindings::cleanStale(testing::swayCommands(), record), 1);
    pressReturn();
    ASSERT_EQ(entry->wait(5s), 0) << "the stale binding still swallows Return";
    EXPECT_EQ(SwayBindings::cleanStale(testing::swayCommands(), record), 0) << "the record is gone";
}

TEST_F(SwayBindingTest, WindowEventsFollowTheFocusAndTheSeatAgrees) {
    ASSERT_TRUE(log.waitForFocus("zenity", 5s));
    // The second entry client has to be the Qt one, whose app id is awaited next.
    WaylandClient qt({testing::entryClients()[1].argv});
    EXPECT_TRUE(log.waitForFocus("zanifa.test.QtEntry", 10s)) << "no focus event for the new window";
    auto seats = testing::swayCommands().request(swayipc::getSeats, {});
    ASSERT_TRUE(seats);
    ASSERT_TRUE(events->focused());
    // The focus followed from window events and the one the seat reports come by separate routes
    // and should name the same window id.
    EXPECT_EQ(swaytree::seatFocus(*seats), events->focused()->id);
    EXPECT_GT(events->focused()->width, 0);
}

// The engine's side of a caught key: a fixed verdict, and what it was asked.
struct RelayRig {
    explicit RelayRig(const std::string& record, bool swallow)
        : bindings(testing::swayCommands(), record),
          relay(testing::swayCommands(), bindings,
                [this, swallow](const SwayBinding&, const SwayWindow& w) {
                    // A window without an app id is noted as an empty string, so the list still
                    // counts that question.
                    asked.push_back(w.app.value_or(""));
                    return swallow;
                },
                [](const SwayBinding& key) {
                    return testing::zanifaKeyboard().press(
                        xkb_keysym_from_name(key.symbol.c_str(), XKB_KEYSYM_NO_FLAGS), key.modifiers);
                },
                [](uint32_t code) {
                    char name[64];
                    // Key codes in xkb numbering are the kernel's plus 8: Return is 36 there and
                    // 28 for the kernel, which is the number keysymAt is given.
                    xkb_keysym_get_name(testing::zanifaKeyboard().keysymAt(code - 8), name, sizeof name);
                    return std::string(name);
                }) {}
    // Must stay above relay: members are built in declaration order, and relay's constructor is
    // given this object.
    SwayBindings bindings;
    SwayKeyRelay relay;
    std::vector<std::string> asked;  // events thread, read after the events are in
};

TEST_F(SwayBindingTest, AKeyTheEnginePassesIsSentOnOnce) {
    RelayRig rig(record, false);
    // A second event stream drives the relay, while the fixture's own stream keeps filling the log
    // and supplies the focused window. It is declared after rig, so it is destroyed before the
    // relay its handler refers to.
    auto relaying = SwayEvents::start(testing::swaySession()->swaySocket,
                                      {[&](const SwayBinding& b) { rig.relay.onBinding(b, events->focused()); }, {}, {}, {}});
    ASSERT_TRUE(relaying);
    ASSERT_TRUE(rig.relay.setKeys({"Return"}));
    pressReturn();
    ASSERT_EQ(entry->wait(5s), 0) << "the passed Return never reached the app";
    EXPECT_EQ(entry->output(), "sent\n");
    EXPECT_EQ(rig.asked, std::vector<std::string>{"zenity"});
    EXPECT_EQ(log.bindings.size(), 1u) << "our own Return was caught by our binding";
    EXPECT_EQ(rig.bindings.bound(), std::set<std::string>{"Return"}) << "bound again after sending";
}

TEST_F(SwayBindingTest, ASwallowedKeyStaysAndTheEnginesOwnReturnGetsPast) {
    RelayRig rig(record, true);
    ASSERT_TRUE(rig.relay.setKeys({"Return"}));
    pressReturn();
    ASSERT_TRUE(log.waitFor(1, 2s));
    ASSERT_TRUE(events->focused());
    // The relay is called directly from the test thread with the logged event. True means the key
    // was swallowed; a key that is sent on gives false, as in the next test.
    EXPECT_TRUE(rig.relay.onBinding(log.bindings[0], events->focused()));
    EXPECT_FALSE(entry->wait(300ms)) << "the swallowed Return reached the app";

    // Return is still bound at this point, yet it must reach the app without a second binding
    // event and be bound again afterwards.
    ASSERT_TRUE(rig.relay.sendThrough("Return", {}));
    ASSERT_EQ(entry->wait(5s), 0);
    EXPECT_EQ(log.bindings.size(), 1u);
    EXPECT_EQ(rig.bindings.bound(), std::set<std::string>{"Return"});
}

// Window events said one window had focus, the seat says another (a launcher's layer surface has
// the keyboard and no window event told): the key goes on without asking the engine.
TEST_F(SwayBindingTest, AKeyWhileNoKnownWindowHasTheKeyboardIsSentOn) {
    // This engine would swallow any key it is asked about, so Return can reach the app only if the
    // relay does not ask.
    RelayRig rig(record, true);
    ASSERT_TRUE(rig.relay.setKeys({"Return"}));
    SwayWindow stale;
    // An id the seat will not report as focused, which makes the window passed in disagree with
    // the seat.
    stale.id = 999999;
    stale.app = "org.telegram.desktop";
    // Num Lock on: sway names it Mod2 in the event; the key is still plain Return.
    SwayBinding caught{SwayBindings::command, "Return", {"Mod2"}};
    EXPECT_EQ(bindingKey(caught), "Return");
    // Lock is dropped like Mod2 above, but a real modifier such as Shift stays in the spelling.
    EXPECT_EQ(bindingKey({SwayBindings::command, "Return", {"Shift", "Lock"}}), "Shift+Return");
    EXPECT_FALSE(rig.relay.onBinding(caught, stale));
    EXPECT_TRUE(rig.asked.empty()) << "the engine was asked about a window without the keyboard";
    ASSERT_EQ(entry->wait(5s), 0) << "the key was not sent on";
    EXPECT_TRUE(log.bindings.empty()) << "our own key came back as a binding event";
}

// The colour of one desktop pixel, read back by grim.
std::optional<uint32_t> pixelAt(int x, int y) {
    WaylandClient grim({"grim", "-t", "ppm", "-g", std::to_string(x) + "," + std::to_string(y) + " 1x1", "-"});
    if (grim.wait(5s) != 0) return std::nullopt;
    std::string ppm = grim.output();
    if (ppm.size() < 3 || ppm.rfind("P6", 0) != 0) return std::nullopt;
    // The image is one pixel, so its three colour bytes are the last three of the output and the
    // header need not be parsed. Bytes 255, 0, 0 give 0xFF0000.
    const auto* rgb = reinterpret_cast<const unsigned char*>(ppm.data() + ppm.size() - 3);
    return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
}

TEST_F(SwayBindingTest, AnOverlayShowsWithoutTakingTheKeyboard) {
    auto overlay = LayerOverlay::create(testing::zanifaConnection());
    ASSERT_TRUE(overlay) << "no layer shell";
    auto before = testing::swayCommands().request(swayipc::getSeats, {});
    ASSERT_TRUE(before);
    // The window below draws a blinking caret: compare with the overlay's colours only.
    ASSERT_NE(pixelAt(150, 220), std::nullopt) << "grim could not read the screen";
    // The point must not be red beforehand, or finding red there later would prove nothing.
    ASSERT_NE(pixelAt(150, 220), 0xFF0000u);

    // Pixels are alpha, red, green, blue from the top byte down; the read-back has no alpha. At
    // 100,200 a 120 by 40 image covers x 100 to 219 and y 200 to 239, so 150,220 lies inside it
    // and 150,260 below it.
    ASSERT_TRUE(overlay->show(std::vector<uint32_t>(120 * 40, 0xFFFF0000u), 120, 40, 100, 200));
    EXPECT_EQ(pixelAt(150, 220), 0xFF0000u);
    EXPECT_NE(pixelAt(150, 260), 0xFF0000u) << "drawn past its height";
    auto during = testing::swayCommands().request(swayipc::getSeats, {});
    ASSERT_TRUE(during);
    EXPECT_EQ(swaytree::seatFocus(*during), swaytree::seatFocus(*before)) << "the overlay took the focus";

    // The same overlay is shown again with another size and place: x 400 to 459 and y 300 to 319,
    // which holds 410,310 and uncovers the old point.
    ASSERT_TRUE(overlay->show(std::vector<uint32_t>(60 * 20, 0xFF0000FFu), 60, 20, 400, 300));
    EXPECT_EQ(pixelAt(410, 310), 0x0000FFu) << "moved and redrawn";
    EXPECT_NE(pixelAt(150, 220), 0xFF0000u) << "still at the old place";

    testing::typeText(" still");
    overlay->hide();
    EXPECT_NE(pixelAt(410, 310), 0x0000FFu) << "still shown after hide";
    pressReturn();
    ASSERT_EQ(entry->wait(5s), 0);
    EXPECT_EQ(entry->output(), "sent still\n") << "keys typed while it was shown were lost";
}

}  // namespace
}  // namespace zanifa
