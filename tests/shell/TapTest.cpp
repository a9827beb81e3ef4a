/*
 * Runs a real Tap against a live X display: keys are pressed through xdotool or XTEST, real
 * windows receive them, and the tests check both what the decision callback was asked and what
 * reached the window. The TapTest fixture supplies that callback, which records the key, may run a
 * hook or stall, and then answers with the current verdict. A Return that gets through ends the
 * entry dialog and a swallowed one leaves it running, so the dialog shows which answer took
 * effect. The callback runs outside the test's thread, so a test sets verdict, stall and hook
 * before pressing a key and polls for the outcome.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "DesktopEntries.h"
#include "Prefs.h"
#include "SettingsSnapshot.h"
#include "SystemKeys.h"
#include "Tap.h"
#include "Workspace.h"
#include "XTestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <sys/socket.h>
#include <unistd.h>
#undef Status  // Xlib's macro; Tap::Status is meant below

namespace zanifa {
namespace {

using namespace std::chrono_literals;

// One key as the decision callback received it. The code is in the tap's own numbering, not X's:
// keypad Enter is X keycode 104 but arrives as 76, and Esc is 9 but arrives as 53. Return is 36 in
// both.
struct Call {
    int64_t code;
    Mods mods;
    std::optional<std::string> app;
};

// Another program holding a key combination on the root window.
class OtherGrab {
public:
    OtherGrab(int keycode, unsigned mods) : keycode_(keycode), mods_(mods) {
        // A connection of its own makes this a separate X client. The server refuses a key grab
        // only when a different client already holds the same key and modifiers.
        dpy_ = XOpenDisplay(nullptr);
        XGrabKey(dpy_, keycode, mods, DefaultRootWindow(dpy_), True, GrabModeAsync, GrabModeAsync);
        // Makes the server handle the grab before the constructor returns, so a tap installed on
        // the next line is sure to meet it.
        XSync(dpy_, False);
    }
    ~OtherGrab() {
        XUngrabKey(dpy_, keycode_, mods_, DefaultRootWindow(dpy_));
        XCloseDisplay(dpy_);
    }

private:
    Display* dpy_;
    int keycode_;
    unsigned mods_;
};

// The tap is not built in SetUp but by makeTap, so a test can first put something in its way, such
// as another program's grab or a second keyboard, or choose where the hotkey comes from.
class TapTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        // No desktop entries: a window is known by its WM_CLASS class ("Zenity").
        emptyDir = std::filesystem::temp_directory_path() / ("zanifa-tap-" + std::to_string(getpid()));
        // The process id in the name keeps test processes that run at the same time from removing
        // each other's directory.
        std::filesystem::create_directories(emptyDir);
        auto entries = std::make_shared<DesktopEntries>(std::vector<std::string>{emptyDir.string()});
        entries->load();
        workspace = std::make_shared<Workspace>(entries);
        ledger = std::make_shared<KeyLedger>();
    }
    void TearDown() override {
        // The tap goes first because its callbacks use the members of this fixture.
        tap.reset();
        std::filesystem::remove_all(emptyDir);
    }

    // Without an argument the hotkey is a default Shortcut, Ctrl+Alt+R. The callback records the
    // key before it runs the hook, stalls and reads the verdict, so a counted call means the tap
    // has asked, not that it has been answered.
    void makeTap(Tap::HotkeyProvider hotkey = [] { return std::optional<Shortcut>(Shortcut{}); }) {
        tap = std::make_unique<Tap>(
            [this](int64_t code, Mods mods, const Focus& focus) {
                {
                    // Held only for the push: callCount takes the same lock, and the test must be
                    // able to poll it while a decision is stalled.
                    std::lock_guard<std::mutex> g(m);
                    calls.push_back({code, mods, focus.app});
                }
                if (onDecide) onDecide();
                if (stall.count() > 0) std::this_thread::sleep_for(stall);
                return verdict.load();
            },
            workspace, ledger,
            [this](const std::string& line) {
                std::lock_guard<std::mutex> g(m);
                log.push_back(line);
            },
            std::move(hotkey));
    }

    size_t callCount() {
        std::lock_guard<std::mutex> g(m);
        return calls.size();
    }
    // Succeeds with more than n calls too, so tests that need an exact number compare callCount as
    // well.
    bool waitForCalls(size_t n) { return testing::spinUntil([&] { return callCount() >= n; }, 3000ms); }
    // Returns a copy, since the callback may grow the vector as soon as the lock is gone. An index
    // not yet recorded throws instead of reading past the end.
    Call call(size_t i) {
        std::lock_guard<std::mutex> g(m);
        return calls.at(i);
    }
    // Counts lines, not occurrences within a line. The log is not cleared during a test, so
    // waiting for a second event of the same kind needs times = 2; with 1 the old line would
    // satisfy it at once.
    bool logged(const std::string& part, size_t times = 1) {
        std::lock_guard<std::mutex> g(m);
        size_t n = 0;
        for (const auto& l : log)
            if (l.find(part) != std::string::npos) ++n;
        return n >= times;
    }

    std::filesystem::path emptyDir;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<KeyLedger> ledger;
    std::unique_ptr<Tap> tap;
    std::atomic<Verdict> verdict{Verdict::pass};
    std::chrono::milliseconds stall{0};
    std::function<void()> onDecide;
    std::mutex m;
    std::vector<Call> calls;
    std::vector<std::string> log;
};

TEST_F(TapTest, SwallowsOrReplaysAGrabbedReturnAsDecided) {
    testing::EntryWindow entry("ZanifaTap");
    ASSERT_TRUE(entry.ready());
    makeTap();
    ASSERT_TRUE(tap->install());
    EXPECT_EQ(tap->status(), Tap::Status::working);
    EXPECT_EQ(tap->reason(), "");

    verdict = Verdict::swallow;
    ASSERT_TRUE(testing::run("xdotool key Return"));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(call(0).code, 36);
    EXPECT_EQ(call(0).mods, Mods());
    EXPECT_EQ(call(0).app, "Zenity");
    // The swallowed Return never reached the window, and the keyboard is not held by us.
    testing::spinUntil([] { return false; }, 300ms);
    // The condition above is never true, which makes that call a plain 300 ms wait. A Return that
    // got through would have ended the dialog by now.
    EXPECT_TRUE(entry.running());
    ASSERT_TRUE(testing::run("xdotool type abc"));
    EXPECT_EQ(callCount(), 1u);  // letters are not grabbed

    verdict = Verdict::pass;
    ASSERT_TRUE(testing::run("xdotool key Return"));
    // The dialog gives its text when Return accepts it, so "abc" shows that the ungrabbed letters
    // arrived and that the passed Return was delivered.
    EXPECT_EQ(entry.result(3000ms), "abc");
    EXPECT_EQ(callCount(), 2u);
}

// The application is looked up once per active window; switching windows must be seen by the
// very next key.
TEST_F(TapTest, TellsTheApplicationOfTheWindowActiveAtEachKey) {
    testing::EntryWindow entry("ZanifaSwitch");
    ASSERT_TRUE(entry.ready());
    makeTap();
    ASSERT_TRUE(tap->install());
    verdict = Verdict::swallow;
    // n is the running count of Returns in this test: pressReturn(3) waits for three calls and
    // reads call(2).
    auto pressReturn = [&](size_t n) {
        EXPECT_TRUE(testing::run("xdotool key Return"));
        EXPECT_TRUE(waitForCalls(n));
        return call(n - 1).app;
    };
    EXPECT_EQ(pressReturn(1), "Zenity");
    EXPECT_EQ(pressReturn(2), "Zenity");

    auto other = std::make_unique<testing::Child>("exec xmessage -title ZanifaOther other >/dev/null 2>&1");
    // With --sync, windowactivate returns once the window is active, so the Return pressed next
    // cannot still belong to the window before it.
    ASSERT_TRUE(testing::run("timeout 10 xdotool search --sync --name '^ZanifaOther$' windowactivate --sync "
                             ">/dev/null 2>&1"));
    EXPECT_EQ(pressReturn(3), "Xmessage");
    other.reset();
    ASSERT_TRUE(testing::run("timeout 10 xdotool search --sync --name '^ZanifaSwitch$' windowactivate --sync "
                             ">/dev/null 2>&1"));
    EXPECT_EQ(pressReturn(4), "Zenity");
}

// The program opens a connection to the model service when a messenger comes to the front; the
// tap tells of each newly active window, without a key.
TEST_F(TapTest, TellsOfEachActiveWindowWithoutAKey) {
    testing::EntryWindow entry("ZanifaFront");
    ASSERT_TRUE(entry.ready());
    makeTap();
    std::mutex lock;
    std::vector<std::string> seen;
    // Set before install so that no report can come ahead of it. A window without a known
    // application is noted as "?".
    tap->setActiveWindowObserver([&](const Focus& focus) {
        std::lock_guard<std::mutex> g(lock);
        seen.push_back(focus.app.value_or("?"));
    });
    ASSERT_TRUE(tap->install());
    // Only the newest report is compared: other windows may become active along the way, so the
    // exact sequence is not fixed.
    auto last = [&] {
        std::lock_guard<std::mutex> g(lock);
        return seen.empty() ? std::string() : seen.back();
    };
    auto other = std::make_unique<testing::Child>("exec xmessage -title ZanifaFrontOther other >/dev/null 2>&1");
    ASSERT_TRUE(testing::run("timeout 10 xdotool search --sync --name '^ZanifaFrontOther$' windowactivate --sync "
                             ">/dev/null 2>&1"));
    EXPECT_TRUE(testing::spinUntil([&] { return last() == "Xmessage"; }, 5s)) << last();
    ASSERT_TRUE(testing::run("timeout 10 xdotool search --sync --name '^ZanifaFront$' windowactivate --sync "
                             ">/dev/null 2>&1"));
    EXPECT_TRUE(testing::spinUntil([&] { return last() == "Zenity"; }, 5s)) << last();
    EXPECT_EQ(callCount(), 0u) << "no key was pressed";
}

TEST_F(TapTest, KeepsWorkingAfterAKeyboardMappingChange) {
    testing::EntryWindow entry("ZanifaRemap");
    ASSERT_TRUE(entry.ready());
    makeTap();
    ASSERT_TRUE(tap->install());
    // xdotool maps a spare keycode to type a letter the keymap lacks: every client gets MappingNotify.
    ASSERT_TRUE(testing::run("xdotool type 'ж€'"));
    verdict = Verdict::pass;
    ASSERT_TRUE(testing::run("xdotool key Return"));
    ASSERT_TRUE(waitForCalls(1));
    // The letters typed above are not grabbed, so the first recorded call is the Return.
    EXPECT_EQ(call(0).code, 36);
    // Only the Return matters here: whether GTK caught up with the remapped letters is its own affair.
    EXPECT_TRUE(entry.result(3000ms).has_value());
}

// Context switches of this process's threads with the given name, summed.
long switchesOf(const std::string& name) {
    long total = 0;
    // Linux lists each thread of the process as a directory here, with its name in comm and its
    // counters in status.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        // The whole name must match: "zanifa.tap" is also the beginning of "zanifa.tapdog", whose
        // switches are counted separately.
        if (n != name) continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        // Two lines contain this text, the voluntary and the nonvoluntary count, and both are
        // added: 40 and 2 give 42.
        while (std::getline(status, line))
            if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

TEST_F(TapTest, SleepsWhileNoKeyComes) {
    makeTap();
    ASSERT_TRUE(tap->install());
    testing::spinUntil([] { return false; }, 300ms);
    long tap1 = switchesOf("zanifa.tap"), dog1 = switchesOf("zanifa.tapdog");
    // A misspelt or missing thread name sums to 0, and the comparison below would then pass
    // without having measured anything.
    ASSERT_GT(tap1, 0);
    testing::spinUntil([] { return false; }, 1000ms);
    // A single wake-up in that second adds a switch; a loop polling every 100 ms would add about
    // ten.
    EXPECT_EQ(switchesOf("zanifa.tap"), tap1);
    EXPECT_EQ(switchesOf("zanifa.tapdog"), dog1);
}

// keys uses X's names, while code and mods are what the tap reports: Ctrl arrives as the command
// bit, Alt as option and Super as control.
struct KeyCase {
    const char* keys;  // for xdotool
    int64_t code;
    int64_t mods;
};


TEST_F(TapTest, ShowsEveryGrabbedCombinationWithItsModifiers) {
    testing::EntryWindow entry("ZanifaKeysSeen");
    ASSERT_TRUE(entry.ready());
    makeTap();
    ASSERT_TRUE(tap->install());
    verdict = Verdict::swallow;
    const std::vector<KeyCase> cases = {
        {"Return", 36, 0},
        {"shift+Return", 36, Mods::shiftBit},
        {"ctrl+alt+Return", 36, Mods::commandBit | Mods::optionBit},
        {"super+shift+Return", 36, Mods::controlBit | Mods::shiftBit},
        {"KP_Enter", 76, 0},
        {"ctrl+KP_Enter", 76, Mods::commandBit},
        {"Escape", 53, 0},
        {"ctrl+alt+r", 15, Mods::commandBit | Mods::optionBit},  // the hotkey
    };
    for (const KeyCase& c : cases) {
        // The count before the press is the index of the call it causes: with four calls recorded,
        // the next key is call(4).
        size_t before = callCount();
        ASSERT_TRUE(testing::run(std::string("xdotool key ") + c.keys));
        ASSERT_TRUE(waitForCalls(before + 1)) << c.keys;
        EXPECT_EQ(call(before).code, c.code) << c.keys;
        EXPECT_EQ(call(before).mods, Mods(c.mods)) << c.keys;
    }
    // Not grabbed: Esc with a modifier, the hotkey's key alone, the hotkey with an extra Shift.
    size_t before = callCount();
    ASSERT_TRUE(testing::run("xdotool key shift+Escape r ctrl+alt+shift+r"));
    testing::spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(callCount(), before);
    // With Caps Lock on the same keys still come, without a modifier.
    ASSERT_TRUE(testing::run("xdotool key Caps_Lock"));
    // X matches a key grab against the exact modifier state, Caps Lock included, so this Return is
    // seen only if the grabs allow for the lock.
    ASSERT_TRUE(testing::run("xdotool key Return"));
    // The lock is state of the X server, not of this process, and would stay on for the tests that
    // follow.
    ASSERT_TRUE(testing::run("xdotool key Caps_Lock"));
    ASSERT_TRUE(waitForCalls(before + 1));
    EXPECT_EQ(call(before).code, 36);
    EXPECT_EQ(call(before).mods, Mods());
}

TEST_F(TapTest, LetsOurOwnSyntheticReturnThroughUnseen) {
    testing::EntryWindow entry("ZanifaOwn");
    ASSERT_TRUE(entry.ready());
    makeTap();
    ASSERT_TRUE(tap->install());
    verdict = Verdict::swallow;  // a busy run would swallow the user's Return
    // Gets the same ledger object as the tap; it is what the sender and the tap share here.
    SystemKeys keys(ledger);
    testing::offMain([&] { keys.enter(); });
    // With the verdict at swallow, the dialog can end only if the posted Return bypassed the
    // decision; the zero count below confirms that the callback was not asked.
    EXPECT_TRUE(entry.result(3000ms).has_value());
    EXPECT_EQ(callCount(), 0u);
}

// A run starts inside the decision and posts its keys at once, while the keyboard is still
// frozen by the key being decided and the user still holds it: they must reach the
// application, not the grab.
TEST_F(TapTest, KeysPostedWhileAKeyIsDecidedReachTheApplication) {
    testing::EntryWindow entry("ZanifaRace");
    ASSERT_TRUE(entry.ready());
    // X keeps no copy of the clipboard: the owner hands out the text on request, so xclip has to
    // stay alive until the paste has been read.
    testing::Child owner("printf pasted | xclip -selection clipboard -quiet >/dev/null 2>&1");
    ASSERT_TRUE(testing::spinUntil([] { return testing::xclipRead("UTF8_STRING") == "pasted"; }, 3000ms));
    makeTap();
    ASSERT_TRUE(tap->install());
    SystemKeys keys(ledger);
    std::atomic<bool> posted{false};
    std::thread run;
    onDecide = [&] {
        // Starts the run for the first decision only. Assigning to a std::thread that is still
        // joinable would terminate the program.
        if (!run.joinable()) run = std::thread([&] {
            keys.paste();
            posted = true;
        });
    };
    stall = 150ms;  // the tap is slow to answer, as on a busy machine
    verdict = Verdict::swallow;
    ASSERT_TRUE(testing::run("xdotool keydown Return"));
    ASSERT_TRUE(testing::spinUntil([&] { return posted.load(); }, 3000ms));
    testing::spinUntil([] { return false; }, 200ms);  // the paste is read
    // Released only now, so the whole paste happens while the user still holds the key.
    ASSERT_TRUE(testing::run("xdotool keyup Return"));
    run.join();

    // After the join the thread is no longer joinable, so a hook left in place would start a
    // second paste at the next Return, with nobody to join it.
    onDecide = nullptr;
    stall = 0ms;
    verdict = Verdict::pass;
    ASSERT_TRUE(testing::run("xdotool key Return"));
    EXPECT_EQ(entry.result(3000ms), "pasted");
    // The held Return and the closing one; the keys of the paste were not put to the callback.
    EXPECT_EQ(callCount(), 2u);
}

TEST_F(TapTest, WatchdogReplaysAKeyWhoseAnswerStalls) {
    testing::EntryWindow entry("ZanifaStall");
    ASSERT_TRUE(entry.ready());
    makeTap();
    ASSERT_TRUE(tap->install());
    verdict = Verdict::swallow;
    // Longer than the 2000 ms allowed for the dialog's result below, so a result in time cannot
    // come from the decision itself.
    stall = 2500ms;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(testing::run("xdotool key Return"));
    // The window gets its Return while the decision is still stuck.
    EXPECT_TRUE(entry.result(2000ms).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    EXPECT_TRUE(testing::spinUntil([&] { return logged("250 ms"); }, 1000ms));
    stall = 0ms;
    // The late "swallow" is dropped; the next key is decided normally.
    EXPECT_TRUE(testing::spinUntil([&] { return logged("after the watchdog"); }, 3000ms));
    testing::EntryWindow next("ZanifaAfterStall");
    ASSERT_TRUE(next.ready());
    // Changed only after the late answer is logged: the callback reads the verdict after its
    // stall, so an earlier change would have turned that answer into a pass.
    verdict = Verdict::pass;
    ASSERT_TRUE(testing::run("xdotool key Return"));
    EXPECT_TRUE(next.result(3000ms).has_value());
}

TEST_F(TapTest, ReportsAHotkeyHeldByAnotherProgramAndRegrabsAChangedOne) {
    constexpr int keycodeR = 27;
    // X's own mask, Control 4 plus Mod1 8, makes 12; the tap's bits for the same two keys make 6.
    constexpr unsigned ctrlAlt = ControlMask | Mod1Mask;
    auto other = std::make_unique<OtherGrab>(keycodeR, ctrlAlt);
    std::mutex hk;
    Shortcut hotkey;  // Ctrl+Alt+R
    // The lock lets the hotkey be changed below while the tap may be asking for it.
    makeTap([&] {
        std::lock_guard<std::mutex> g(hk);
        return std::optional<Shortcut>(hotkey);
    });
    std::mutex seenLock;
    std::vector<bool> seen;
    tap->setHotkeyTakenObserver([&](bool taken) {
        std::lock_guard<std::mutex> g(seenLock);
        seen.push_back(taken);
    });
    // A refused hotkey does not fail the install, unlike a refused Return; it is told through
    // hotkeyTaken and reason.
    ASSERT_TRUE(tap->install());
    EXPECT_TRUE(tap->hotkeyTaken());
    EXPECT_NE(tap->reason(), "");
    // The combination stays with its owner.
    ASSERT_TRUE(testing::run("xdotool key ctrl+alt+r"));
    testing::spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(callCount(), 0u);

    {
        std::lock_guard<std::mutex> g(hk);
        hotkey = Shortcut{17, Mods::of({Mods::command(), Mods::option()})};  // Ctrl+Alt+T
    }
    // The other program still holds Ctrl+Alt+R, so the flag can clear only because the tap asked
    // the provider again and grabbed the new combination.
    tap->regrab();
    EXPECT_TRUE(testing::spinUntil([&] { return !tap->hotkeyTaken(); }, 2000ms));
    {
        std::lock_guard<std::mutex> g(seenLock);
        // One report for each change, without repeats: taken at install, free after the regrab.
        EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    }
    testing::EntryWindow entry("ZanifaHotkey");
    ASSERT_TRUE(entry.ready());
    verdict = Verdict::swallow;
    ASSERT_TRUE(testing::run("xdotool key ctrl+alt+t"));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(call(0).code, 17);
    EXPECT_EQ(call(0).mods, Mods(6));
}

TEST_F(TapTest, IsNotTrustedWhileAnotherProgramHoldsReturn) {
    auto other = std::make_unique<OtherGrab>(36, 0);
    makeTap();
    EXPECT_FALSE(tap->install());
    EXPECT_EQ(tap->status(), Tap::Status::grabsRefused);
    EXPECT_NE(tap->reason(), "");
    other.reset();
    // The same Tap can be installed again after a failure, once the key is free.
    EXPECT_TRUE(tap->install());
    EXPECT_EQ(tap->status(), Tap::Status::working);
}

TEST_F(TapTest, FollowsTheStoredHotkey) {
    Prefs::resetForTesting();
    Prefs::set("shortcutKeyCode", 15);
    Prefs::set("shortcutModifiers", 6);
    SettingsSnapshot snapshot;
    snapshot.start();
    makeTap([&] { return snapshot.hotkey(); });  // the stored hotkey
    // Links a settings change to the grabs: the provider is read anew when regrab is called.
    snapshot.setObserver([this] { tap->regrab(); });
    ASSERT_TRUE(tap->install());
    testing::EntryWindow entry("ZanifaStored");
    ASSERT_TRUE(entry.ready());
    verdict = Verdict::swallow;

    // Changed in this process: Ctrl+Alt+T.
    Prefs::set("shortcutKeyCode", 17);
    // The new grab is made some time after the setting changes, so the key is pressed repeatedly;
    // presses that come too early are not recorded, and the first recorded one is checked.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            testing::run("xdotool key ctrl+alt+t");
            return callCount() > 0;
        },
        3000ms));
    EXPECT_EQ(call(0).code, 17);

    // Changed by another process writing the file: Ctrl+Alt+B.
    std::filesystem::path file = Prefs::filePath();
    std::string tmp = file.string() + ".other";
    // The stream is a temporary, closed and written out at the end of this statement. The rename
    // then swaps the file in one step, so a reader does not meet half of the JSON.
    std::ofstream(tmp) << R"({"shortcutKeyCode": 11, "shortcutModifiers": 6})";
    std::filesystem::rename(tmp, file);
    size_t before = callCount();
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            testing::run("xdotool key ctrl+alt+b");
            return callCount() > before;
        },
        3000ms));
    EXPECT_EQ(call(before).code, 11);
    // Dropped first, so that removing the file and resetting the settings cause no further regrab.
    snapshot.setObserver({});
    std::filesystem::remove(file);
    Prefs::resetForTesting();
}

TEST_F(TapTest, GrabsReturnWithAltGrLikeReturn) {
    testing::EntryWindow entry("ZanifaAltGr");
    ASSERT_TRUE(entry.ready());
    makeTap();
    ASSERT_TRUE(tap->install());
    verdict = Verdict::swallow;
    for (const char* keys : {"ISO_Level3_Shift+Return", "ISO_Level3_Shift+shift+Return", "ISO_Level3_Shift+KP_Enter"}) {
        size_t before = callCount();
        ASSERT_TRUE(testing::run(std::string("xdotool key ") + keys));
        ASSERT_TRUE(waitForCalls(before + 1)) << keys;
        // AltGr itself is no modifier to the engine.
        EXPECT_EQ(call(before).mods, std::string(keys).find("shift+") != std::string::npos ? Mods(Mods::shiftBit) : Mods())
            << keys;
    }
    EXPECT_TRUE(entry.running());  // each was swallowed
}

// A master keyboard of its own ("xinput create-master"), with the XTEST keyboard that comes with it.
class SecondKeyboard {
public:
    explicit SecondKeyboard(const std::string& name) : name_(name) {
        created_ = testing::run("xinput create-master " + name_).has_value();
    }
    ~SecondKeyboard() {
        // A master is a pair of pointer and keyboard, and removing it by the pointer's name takes
        // both away.
        if (created_) testing::run("xinput remove-master '" + name_ + " pointer' >/dev/null 2>&1");
    }
    bool created() const { return created_; }

    // Presses and releases a key on this master's XTEST keyboard.
    bool press(int keycode) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return false;
        int n = 0, id = -1;
        XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &n);
        // The id stays -1 if no device has this name; then nothing is opened and press returns
        // false.
        for (int i = 0; i < n; ++i)
            if (std::string(info[i].name) == name_ + " XTEST keyboard") id = info[i].deviceid;
        XIFreeDeviceInfo(info);
        XDevice* dev = id >= 0 ? XOpenDevice(d, static_cast<XID>(id)) : nullptr;
        if (dev) {
            XTestFakeDeviceKeyEvent(d, dev, static_cast<unsigned>(keycode), True, nullptr, 0, CurrentTime);
            XTestFakeDeviceKeyEvent(d, dev, static_cast<unsigned>(keycode), False, nullptr, 0, CurrentTime);
            // The server must have handled both events before the device and the connection are
            // closed.
            XSync(d, False);
            XCloseDevice(d, dev);
        }
        XCloseDisplay(d);
        return dev != nullptr;
    }

private:
    std::string name_;
    bool created_ = false;
};

TEST_F(TapTest, GrabsEveryMasterKeyboardAlsoOneAddedLater) {
    constexpr int keycodeReturn = 36;
    auto before = std::make_unique<SecondKeyboard>("ZanifaBefore");
    ASSERT_TRUE(before->created());
    makeTap();
    ASSERT_TRUE(tap->install());
    verdict = Verdict::pass;
    ASSERT_TRUE(before->press(keycodeReturn));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(call(0).code, 36);

    SecondKeyboard later("ZanifaLater");
    ASSERT_TRUE(later.created());
    // The new keyboard is noticed in its own time; a Return pressed before that would not be
    // grabbed.
    ASSERT_TRUE(testing::spinUntil([&] { return logged("keyboards changed"); }, 3000ms));
    ASSERT_TRUE(later.press(keycodeReturn));
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(call(1).code, 36);
    // A master that goes leaves the others grabbed.
    before.reset();
    ASSERT_TRUE(testing::spinUntil([&] { return logged("keyboards changed", 2); }, 3000ms));
    ASSERT_TRUE(later.press(keycodeReturn));
    ASSERT_TRUE(waitForCalls(3));
    // xdotool types on the ordinary keyboard, which must have stayed grabbed through both changes.
    ASSERT_TRUE(testing::run("xdotool key Return"));
    EXPECT_TRUE(waitForCalls(4));
}

TEST_F(TapTest, LetsGoOfEveryKeyWhileReleasedAndTakesThemBack) {
    makeTap();
    ASSERT_TRUE(tap->install());
    verdict = Verdict::swallow;
    // Once this returns true the keys are free, so the Return below reaches the dialog although
    // the verdict is still swallow.
    ASSERT_TRUE(tap->release(1000ms));
    {
        testing::EntryWindow entry("ZanifaReleased");
        ASSERT_TRUE(entry.ready());
        ASSERT_TRUE(testing::run("xdotool type free"));
        ASSERT_TRUE(testing::run("xdotool key Return"));
        EXPECT_EQ(entry.result(3000ms), "free");
        EXPECT_EQ(callCount(), 0u);
    }
    tap->grabAgain();
    testing::EntryWindow entry("ZanifaTakenBack");
    ASSERT_TRUE(entry.ready());
    EXPECT_TRUE(testing::spinUntil(
        [&] {
            testing::run("xdotool key Return");
            return callCount() > 0;
        },
        3000ms));
    EXPECT_TRUE(entry.running());
}

// The guard's end of the socket: what the tap tells it, and pings answered.
class GuardEnd {
public:
    // Both ends live in this process: the first is handed to the tap, the second plays the guard.
    GuardEnd() { ok_ = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_) == 0; }
    ~GuardEnd() {
        for (int fd : ends_)
            if (fd >= 0) close(fd);
    }
    bool ok() const { return ok_; }
    int tapEnd() const { return ends_[0]; }
    void send(const std::string& line) {
        // MSG_NOSIGNAL turns a closed far end into a failed assertion instead of a SIGPIPE that
        // would kill the test program.
        ASSERT_EQ(::send(ends_[1], line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    }
    // Everything the tap wrote so far.
    std::string heard() {
        // Reads without waiting and adds to the text heard earlier, so a line that arrives in two
        // pieces is still found whole.
        char buf[512];
        ssize_t n;
        while ((n = recv(ends_[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) text_.append(buf, static_cast<size_t>(n));
        return text_;
    }

private:
    bool ok_ = false;
    int ends_[2] = {-1, -1};
    std::string text_;
};

TEST_F(TapTest, AnswersTheGuardOnlyOnceTheKeysBeforeItAreAnswered) {
    GuardEnd guard;
    ASSERT_TRUE(guard.ok());
    makeTap();
    tap->setGuard(guard.tapEnd());
    ASSERT_TRUE(tap->install());
    // Return, keypad Enter, Esc and the default hotkey's R, which counts only with a modifier.
    EXPECT_TRUE(testing::spinUntil([&] { return guard.heard().find("keys 36 104 9 27:m\n") != std::string::npos; },
                                   2000ms));

    std::atomic<bool> decided{false};
    // The flag is set only after the sleep, so a pong sent while the Return was still being
    // decided would find it false.
    onDecide = [&] {
        std::this_thread::sleep_for(150ms);
        decided = true;
    };
    verdict = Verdict::pass;
    ASSERT_TRUE(testing::run("xdotool key Return"));
    guard.send("ping 7\n");
    ASSERT_TRUE(testing::spinUntil([&] { return guard.heard().find("pong 7\n") != std::string::npos; }, 2000ms));
    EXPECT_TRUE(decided);
    EXPECT_EQ(callCount(), 1u);

    // While it holds no key there is nothing to watch.
    ASSERT_TRUE(tap->release(1000ms));
    // A bare "keys" line lists no key. The newline in the search tells it from the earlier "keys
    // 36 ..." line, where a space follows the word.
    EXPECT_TRUE(testing::spinUntil([&] { return guard.heard().find("keys\n") != std::string::npos; }, 2000ms));
    tap->grabAgain();
    size_t before = guard.heard().size();
    EXPECT_TRUE(testing::spinUntil([&] { return guard.heard().find("keys 36", before) != std::string::npos; }, 2000ms));
}

}  // namespace
}  // namespace zanifa
