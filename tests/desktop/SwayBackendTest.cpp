// The sway backend with the real engine and a stand-in model, against the headless sway of the
// test session: keys from a keyboard of the test's own, into real GTK and Qt fields.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <QGuiApplication>

#include "DataControlClipboard.h"
#include "DesktopEntries.h"
#include "Flow.h"
#include "SwayBackend.h"
#include "SwayIpc.h"
#include "SwayTestSupport.h"
#include "VirtualKeyboard.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;
using testing::WaylandClient;

const std::string listedApp = "zanifa.test.QtEntry";

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 5s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Answers with the text in capitals; while held, only once cancelled or let go.
class Model : public LLM {
public:
    LLMReply rewrite(const std::string& text, const CancelToken& cancel) override {
        std::unique_lock lock(mutex_);
        asked_.push_back(text);
        changed_.notify_all();
        // The engine's token wakes nobody: look at it now and then.
        while (held_ && !cancel.isCancelled()) changed_.wait_for(lock, 5ms);
        if (cancel.isCancelled()) ++cancelled_;
        std::string fixed = text;
        for (char& c : fixed) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return LLMReply::answer(fixed);
    }
    void hold(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    // Waits until the model has been asked `count` times in all.
    bool waitAsked(size_t count, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return asked_.size() >= count; });
    }
    size_t asked() {
        std::lock_guard lock(mutex_);
        return asked_.size();
    }
    int cancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> asked_;
    bool held_ = false;
    int cancelled_ = 0;
};

struct Config {
    std::mutex mutex;
    FlowConfig value;
    FlowConfig get() {
        std::lock_guard lock(mutex);
        return value;
    }
};

FlowConfig defaultConfig() {
    FlowConfig c;
    c.apps = {listedApp};
    c.minWords = 1;
    c.answerGuard = false;
    return c;
}

// One backend and engine for the whole suite, as in one program's life.
class SwayBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testing::swaySession() || backend) return;
        SwayBackend::Options options;
        options.waylandDisplay = testing::swaySession()->waylandDisplay;
        options.swaySocket = testing::swaySession()->swaySocket;
        options.recordPath = ::testing::TempDir() + "zanifa-backend-bindings-" + std::to_string(getpid());
        options.entries = std::make_shared<DesktopEntries>(std::vector<std::string>{});
        std::string why;
        backend = SwayBackend::create(options, &why).release();
        ASSERT_TRUE(backend) << why;
        model = std::make_shared<Model>();
        config.value = defaultConfig();
        flow = new Flow(backend->clipboard(), backend->keys(), model, backend->hud(), backend->platform(),
                        [] { return config.get(); }, [](const std::string&) {});
        flow->setHoldChangedListener([] { backend->holdChanged(); });
        ASSERT_TRUE(backend->install({[](int64_t code, Mods mods, const Focus& focus) {
                                          return flow->handleKey(code, mods, focus);
                                      },
                                      [](const Focus& focus) { return flow->keysToHold(focus); }}));
    }
    static void TearDownTestSuite() {
        if (model) model->hold(false);
        if (flow) flow->setHoldChangedListener({});
        delete backend;  // before the engine: its thread decides with it
        backend = nullptr;
        delete flow;
        flow = nullptr;
    }
    void SetUp() override {
        REQUIRE_SWAY();
        ASSERT_TRUE(backend);
        model->hold(false);
        {
            std::lock_guard lock(config.mutex);
            config.value = defaultConfig();
        }
        flow->settingsChanged();
        ASSERT_TRUE(eventually([] { return !flow->isBusy(); })) << "a run of the last test never ended";
        askedBefore = model->asked();
    }
    // The model's requests during this test (the suite shares one model).
    size_t asked() const { return model->asked() - askedBefore; }
    bool waitAsked(size_t count) const { return model->waitAsked(askedBefore + count); }

    static std::unique_ptr<WaylandClient> qtField(const std::string& appId = listedApp, bool keep = false) {
        std::vector<std::string> argv = {ZANIFA_QT_ENTRY, "--app-id", appId};
        if (keep) argv.push_back("--keep");
        return std::make_unique<WaylandClient>(argv);
    }
    // The bound keys agree with the engine's answer for this app.
    static bool heldFor(const std::string& appId) {
        bool listed = config.get().apps.count(appId) > 0;
        return backend->boundKeys().count("Return") == (listed && !flow->isBusy() ? 1u : 0u);
    }
    static void press(uint32_t keysym, const std::vector<std::string>& mods = {}) {
        testing::userKeyboard().press(keysym, mods);
        testing::settle();
    }
    static void reconfigure(const std::function<void(FlowConfig&)>& change) {
        {
            std::lock_guard lock(config.mutex);
            change(config.value);
        }
        flow->settingsChanged();
    }

    static inline SwayBackend* backend = nullptr;
    static inline Flow* flow = nullptr;
    static inline std::shared_ptr<Model> model;
    static inline Config config;
    size_t askedBefore = 0;
};

TEST_F(SwayBackendTest, EnterFixesTheTextAndTheNextEnterSendsIt) {
    auto field = qtField();
    ASSERT_TRUE(testing::waitForFocus(listedApp, 10s));
    ASSERT_TRUE(eventually([] { return heldFor(listedApp); }));
    testing::typeText("helo wrld");
    press(XKB_KEY_Return);
    ASSERT_TRUE(waitAsked(1)) << "the held Return started no run";
    EXPECT_FALSE(field->wait(200ms)) << "the first Return reached the app";
    ASSERT_TRUE(eventually([] { return !flow->isBusy(); }));
    press(XKB_KEY_Return);
    ASSERT_EQ(field->wait(5s), 0) << "the second Return did not send";
    EXPECT_EQ(field->output(), "HELO WRLD\n");

    // Sending closed the window: the next message's first Return is held again. The field is
    // gone with its window, so Return is let go first and bound again for the new window.
    field.reset();
    ASSERT_TRUE(eventually([] { return backend->boundKeys().count("Return") == 0; }));
    auto next = qtField();
    ASSERT_TRUE(testing::waitForFocus(listedApp, 10s));
    ASSERT_TRUE(eventually([] { return heldFor(listedApp); }));
    testing::typeText("next one");
    press(XKB_KEY_Return);
    ASSERT_TRUE(waitAsked(2)) << "the next message went out unfixed";
    EXPECT_FALSE(next->wait(200ms));
}

TEST_F(SwayBackendTest, ATextTooShortToFixGoesOutAsTyped) {
    reconfigure([](FlowConfig& c) { c.minWords = 4; });
    auto field = qtField();
    ASSERT_TRUE(testing::waitForFocus(listedApp, 10s));
    ASSERT_TRUE(eventually([] { return heldFor(listedApp); }));
    testing::typeText("hi there");
    press(XKB_KEY_Return);
    ASSERT_EQ(field->wait(5s), 0) << "the engine's own Return never got past our binding";
    EXPECT_EQ(field->output(), "hi there\n");
    EXPECT_EQ(asked(), 0u);
}

TEST_F(SwayBackendTest, EscCancelsARunAndTheTextStays) {
    model->hold(true);
    auto field = qtField();
    ASSERT_TRUE(testing::waitForFocus(listedApp, 10s));
    ASSERT_TRUE(eventually([] { return heldFor(listedApp); }));
    testing::typeText("keep this");
    size_t before = model->asked();
    press(XKB_KEY_Return);
    ASSERT_TRUE(model->waitAsked(before + 1));
    ASSERT_TRUE(eventually([] { return backend->boundKeys().count("Escape") == 1; })) << "Esc not held while busy";
    press(XKB_KEY_Escape);
    ASSERT_TRUE(eventually([] { return !flow->isBusy(); })) << "Esc did not end the run";
    EXPECT_EQ(model->cancelled(), 1);
    // Nothing was pasted: with the engine off, Return sends what the field holds.
    reconfigure([](FlowConfig& c) { c.enabled = false; });
    ASSERT_TRUE(eventually([] { return backend->boundKeys().count("Return") == 0; }));
    press(XKB_KEY_Return);
    ASSERT_EQ(field->wait(5s), 0);
    EXPECT_EQ(field->output(), "keep this\n");
}

TEST_F(SwayBackendTest, TheHotkeyFixesTheSelectionInAnUnlistedApp) {
    auto field = qtField("zanifa.test.Other");
    ASSERT_TRUE(testing::waitForFocus("zanifa.test.Other", 10s));
    ASSERT_TRUE(eventually([] { return backend->boundKeys().count("Ctrl+Mod1+r") == 1; }));
    testing::typeText("fix me now");
    press(XKB_KEY_a, {"Control"});
    size_t before = model->asked();
    press(XKB_KEY_r, {"Control", "Mod1"});
    ASSERT_TRUE(model->waitAsked(before + 1)) << "the hotkey started no run";
    ASSERT_TRUE(eventually([] { return !flow->isBusy(); }));
    press(XKB_KEY_Return);
    ASSERT_EQ(field->wait(5s), 0) << "Return in an unlisted app was held";
    EXPECT_EQ(field->output(), "FIX ME NOW\n");
}

// The whole Enter fix in a GTK and in a Qt field; the clipboard the user had (several types)
// is theirs again afterwards, byte for byte.
class SwayFixTest : public SwayBackendTest, public ::testing::WithParamInterface<testing::EntryClient> {};

TEST_P(SwayFixTest, TheFixGoesOutAndTheClipboardComesBack) {
    const testing::EntryClient& app = GetParam();
    reconfigure([&](FlowConfig& c) { c.apps.insert(app.appId); });
    auto user = DataControlClipboard::create(testing::userConnection());
    ASSERT_TRUE(user);
    user->clear();
    ASSERT_TRUE(user->restore(testing::severalTypes()));
    WaylandClient field(app.argv);
    ASSERT_TRUE(testing::waitForFocus(app.appId, 10s));
    ASSERT_TRUE(eventually([&] { return heldFor(app.appId); }));
    testing::typeText("helo wrld");
    press(XKB_KEY_Return);
    ASSERT_TRUE(waitAsked(1)) << "the held Return started no run";
    ASSERT_TRUE(eventually([] { return !flow->isBusy(); }));
    press(XKB_KEY_Return);
    ASSERT_EQ(field.wait(5s), 0) << "the second Return did not send";
    EXPECT_EQ(field.output(), "HELO WRLD\n");
    DataControlSnapshot now;
    eventually([&] {
        auto saved = user->save();
        now = saved ? std::any_cast<DataControlSnapshot>(*saved) : DataControlSnapshot();
        return now.types.size() == testing::severalTypes().types.size();
    });
    testing::expectSame(now, testing::severalTypes());
}

INSTANTIATE_TEST_SUITE_P(Clients, SwayFixTest, ::testing::ValuesIn(testing::entryClients()),
                         [](const auto& info) { return std::string(info.param.name); });

struct PassCase {
    const char* name;
    std::string appId;
    std::vector<std::string> mods;
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class SwayPassTest : public SwayBackendTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(SwayPassTest, TheKeyReachesTheAppUntouched) {
    auto field = qtField(GetParam().appId);
    ASSERT_TRUE(testing::waitForFocus(GetParam().appId, 10s));
    ASSERT_TRUE(eventually([&] { return heldFor(GetParam().appId); }));
    testing::typeText("as typed");
    press(XKB_KEY_Return, GetParam().mods);
    ASSERT_EQ(field->wait(5s), 0);
    EXPECT_EQ(field->output(), "as typed\n");
    EXPECT_EQ(asked(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, SwayPassTest,
                         ::testing::Values(PassCase{"ReturnInAnUnlistedApp", "zanifa.test.Other", {}},
                                           PassCase{"ShiftReturnInAListedApp", listedApp, {"Shift"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window holding a shortcuts inhibitor (a VM viewer, a remote desktop) gets every key, those
// we hold too: Return and the hotkey reach it and start nothing, though the app is listed.
TEST_F(SwayBackendTest, AnAppThatInhibitsShortcutsGetsEveryKey) {
    const std::string app = "zanifa.test.Inhibitor";
    reconfigure([&](FlowConfig& c) { c.apps.insert(app); });
    WaylandClient viewer({ZANIFA_KEY_WINDOW, "--inhibit"});
    ASSERT_TRUE(testing::waitForFocus(app, 10s));
    ASSERT_TRUE(eventually([&] { return viewer.output().rfind("active\n", 0) == 0; }))
        << "the inhibitor was never granted: " << viewer.output();
    ASSERT_TRUE(eventually([&] { return heldFor(app); }));
    press(XKB_KEY_Return);
    press(XKB_KEY_r, {"Control", "Mod1"});
    EXPECT_TRUE(eventually([&] { return viewer.output().find("key 19\n") != std::string::npos; }, 2s));
    EXPECT_EQ(viewer.output(), "active\nkey 28\nkey 19\n");
    EXPECT_EQ(asked(), 0u);
    EXPECT_FALSE(flow->isBusy());
}

// A launcher (wofi, fuzzel) takes the keyboard on a layer surface, and no window event tells:
// the listed window below keeps its focus in sway's tree, but the Return typed is the launcher's.
TEST_F(SwayBackendTest, AReturnMeantForALauncherReachesIt) {
    auto field = qtField();
    ASSERT_TRUE(testing::waitForFocus(listedApp, 10s));
    ASSERT_TRUE(eventually([] { return heldFor(listedApp); }));
    testing::typeText("under it");
    WaylandClient launcher({ZANIFA_KEY_WINDOW, "--launcher"});
    ASSERT_TRUE(eventually([&] { return launcher.output() == "focused\n"; })) << "the launcher never got the keyboard";
    ASSERT_EQ(backend->boundKeys().count("Return"), 1u) << "Return is not held: the test shows nothing";
    press(XKB_KEY_Return);
    EXPECT_TRUE(eventually([&] { return launcher.output() == "focused\nkey 28\n"; }, 2s)) << launcher.output();
    EXPECT_EQ(asked(), 0u) << "the launcher's Return started a run";
    EXPECT_FALSE(field->wait(200ms)) << "the window below got the launcher's Return";
}

// The user has a Latin and a Cyrillic layout and switches to the second one. A key of theirs
// that we hold and the engine lets pass must reach the app as what it gives there: the key of Q
// is й, not q. The engine is a stand-in that holds that key and passes it.
class SwayLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SWAY();
        ASSERT_TRUE(testing::swayCommands().command(R"(input type:keyboard xkb_layout "us,ru")"));
        restore_ = true;
        // Every keyboard takes the new keymap, ours as they hear of it.
        ASSERT_TRUE(eventually([&] {
            return testing::userKeyboard().keyCode(XKB_KEY_Cyrillic_shorti) &&
                   testing::zanifaKeyboard().keyCode(XKB_KEY_Cyrillic_shorti);
        })) << "the keyboards kept their Latin keymap";
        testing::settle();

        SwayBackend::Options options;
        options.waylandDisplay = testing::swaySession()->waylandDisplay;
        options.swaySocket = testing::swaySession()->swaySocket;
        options.recordPath = ::testing::TempDir() + "zanifa-layout-bindings-" + std::to_string(getpid());
        options.entries = std::make_shared<DesktopEntries>(std::vector<std::string>{});
        backend_ = SwayBackend::create(options);
        ASSERT_TRUE(backend_);
        KeyHold hold;
        hold.keys.push_back({12, Mods(), false});  // the key of Q on a US keyboard
        ASSERT_TRUE(backend_->install({[this](int64_t code, Mods, const Focus&) {
                                           std::lock_guard lock(mutex_);
                                           asked_.push_back(code);
                                           return Verdict::pass;
                                       },
                                       [hold](const Focus&) { return hold; }}));
        field_.emplace(std::vector<std::string>{ZANIFA_QT_ENTRY, "--app-id", "zanifa.test.Other", "--times"});
        ASSERT_TRUE(testing::waitForFocus("zanifa.test.Other", 10s));
        ASSERT_TRUE(eventually([&] { return backend_->boundKeys() == std::set<std::string>{"q"}; }));
    }
    void TearDown() override {
        field_.reset();
        backend_.reset();
        if (!restore_) return;
        testing::swayCommands().command("input type:keyboard xkb_layout us");
        testing::userKeyboard().setLayout(0);
    }
    // Presses the key of Q on the user's keyboard, which stays on the Cyrillic layout, and
    // waits for the field's text to become `text`.
    void typeShortI(const std::string& text) {
        ++typed_;
        VirtualKeyboard& user = testing::userKeyboard();
        user.setLayout(1);  // as a keyboard of the user's stays on the layout sway switched it to
        ASSERT_TRUE(user.press(XKB_KEY_Cyrillic_shorti, false));
        testing::settle();
        // The field prints each change of its text.
        ASSERT_TRUE(eventually([&] { return field_->output().find(" changed ") != std::string::npos; }))
            << "the key never reached the app";
        auto last = [&] {
            std::string out = field_->output();
            return out.substr(out.rfind(" changed "));
        };
        EXPECT_TRUE(eventually([&] { return last() == " changed " + text + "\n"; }, 2s)) << last();
        std::lock_guard lock(mutex_);
        EXPECT_EQ(asked_, std::vector<int64_t>(typed_, 12)) << "the engine was asked about another key";
    }

    bool restore_ = false;
    size_t typed_ = 0;
    std::unique_ptr<SwayBackend> backend_;
    std::optional<WaylandClient> field_;
    std::mutex mutex_;
    std::vector<int64_t> asked_;
};

TEST_F(SwayLayoutTest, AKeySentOnIsWhatTheUsersLayoutGives) {
    ASSERT_TRUE(testing::swayCommands().command("input type:keyboard xkb_switch_layout 1"));
    typeShortI("й");
}

// Our shortcuts go out on the Latin layout and back, and sway announces each switch of our
// keyboard as any keyboard's. However many we send, the user's layout stays the one followed.
TEST_F(SwayLayoutTest, OurShortcutsOnTheLatinLayoutLeaveTheUsersLayout) {
    ASSERT_TRUE(testing::swayCommands().command("input type:keyboard xkb_switch_layout 1"));
    typeShortI("й");
    std::shared_ptr<KeySender> keys = backend_->keys();
    for (int i = 0; i < 100; ++i) {
        keys->selectAll();
        keys->copy();
    }
    keys->collapseToEnd();
    typeShortI("йй");
}

TEST_F(SwayBackendTest, AFocusSwitchDuringARunPastesNothing) {
    model->hold(true);
    auto listed = qtField();
    ASSERT_TRUE(testing::waitForFocus(listedApp, 10s));
    ASSERT_TRUE(eventually([] { return heldFor(listedApp); }));
    testing::typeText("first field");
    size_t before = model->asked();
    press(XKB_KEY_Return);
    ASSERT_TRUE(model->waitAsked(before + 1));
    auto other = qtField("zanifa.test.Other");
    ASSERT_TRUE(testing::waitForFocus("zanifa.test.Other", 10s));
    testing::typeText("second field");
    model->hold(false);
    ASSERT_TRUE(eventually([] { return !flow->isBusy(); }));
    ASSERT_TRUE(eventually([] { return backend->boundKeys().count("Return") == 0; }));
    press(XKB_KEY_Return);
    ASSERT_EQ(other->wait(5s), 0) << "Return in the other app was held";
    EXPECT_EQ(other->output(), "second field\n") << "the fix went into the window that took the focus";
}

// The focus moves to an unlisted app and Return follows at once, before the bindings can: the
// Return must still reach that app, and nothing else may happen.
TEST_F(SwayBackendTest, AReturnRightAfterAFocusSwitchIsNeitherLostNorHeld) {
    auto listed = qtField();
    ASSERT_TRUE(testing::waitForFocus(listedApp, 10s));
    auto other = qtField("zanifa.test.Other", true);
    ASSERT_TRUE(testing::waitForFocus("zanifa.test.Other", 10s));
    constexpr int tries = 50;
    auto marker = [](int i) { return std::string(1, static_cast<char>('a' + i % 26)); };
    std::string expected;
    testing::typeText(marker(0));
    for (int i = 0; i < tries; ++i) {
        ASSERT_TRUE(testing::swayCommands().command("[app_id=\"" + listedApp + "\"] focus"));
        ASSERT_TRUE(eventually([] { return backend->boundKeys().count("Return") == 1; })) << "try " << i;
        ASSERT_TRUE(testing::swayCommands().command("[app_id=\"zanifa.test.Other\"] focus"));
        press(XKB_KEY_Return);
        expected += marker(i) + "\n";
        ASSERT_TRUE(eventually([&] { return other->output().size() >= expected.size(); }))
            << "try " << i << ": the Return never reached the app";
        testing::typeText(marker(i + 1));
    }
    EXPECT_EQ(other->output(), expected);
    EXPECT_EQ(asked(), 0u) << "a Return meant for the unlisted app started a run";
    EXPECT_FALSE(listed->wait(0ms)) << "the listed app got a Return";
}

TEST_F(SwayBackendTest, ReleaseLetsEveryKeyGoAndResumeHoldsThemAgain) {
    auto field = qtField();
    ASSERT_TRUE(testing::waitForFocus(listedApp, 10s));
    ASSERT_TRUE(eventually([] { return heldFor(listedApp); }));
    ASSERT_TRUE(backend->release(1s)) << "not let go in time";
    EXPECT_TRUE(backend->boundKeys().empty());
    flow->settingsChanged();  // a change while stopped binds nothing
    backend->resume();
    ASSERT_TRUE(eventually([] { return backend->boundKeys().count("Return") == 1; })) << "not held again";
    ASSERT_TRUE(backend->release(1s));
    testing::typeText("while stopped");
    press(XKB_KEY_Return);
    ASSERT_EQ(field->wait(5s), 0) << "a released Return was still caught";
    EXPECT_EQ(field->output(), "while stopped\n");
    backend->resume();
}

// The screen's bytes in a rectangle, read back by grim.
std::string screenArea(int x, int y, int width, int height) {
    WaylandClient grim({"grim", "-t", "ppm", "-g",
                        std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                            std::to_string(height),
                        "-"});
    return grim.wait(5s) == 0 ? grim.output() : std::string();
}

TEST_F(SwayBackendTest, TheHUDShowsAtTheWindowsBottomCentreAndGoes) {
    auto field = qtField();
    auto window = testing::waitForFocus(listedApp, 10s);
    ASSERT_TRUE(window);
    // Without a caret from accessibility the panel sits above the window's bottom edge.
    int x = window->x + window->width / 2 - 60, y = window->y + window->height - 24 - 30;
    // What an earlier run showed is gone first: the area holds still.
    backend->hud()->hide();
    std::string before;
    ASSERT_TRUE(eventually([&] {
        std::string now = screenArea(x, y, 120, 30);
        bool still = !now.empty() && now == before;
        before = now;
        return still;
    })) << "grim could not read the screen";
    backend->hud()->show("Fixing", std::nullopt);
    EXPECT_TRUE(eventually([&] { return screenArea(x, y, 120, 30) != before; }, 3s)) << "no panel there";
    backend->hud()->hide();
    EXPECT_TRUE(eventually([&] { return screenArea(x, y, 120, 30) == before; }, 3s)) << "the panel stayed";
    backend->hud()->show("Fixed", 0.2);
    EXPECT_TRUE(eventually([&] { return screenArea(x, y, 120, 30) != before; }, 3s));
    EXPECT_TRUE(eventually([&] { return screenArea(x, y, 120, 30) == before; }, 3s)) << "outlived its time";
}

// A program of ours holding Return (the child below), stopped or killed.
class SwayGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SWAY();
        record = ::testing::TempDir() + "zanifa-guarded-bindings-" + std::to_string(getpid());
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        child = fork();
        if (child == 0) {
            dup2(ready[1], 3);
            execl("/proc/self/exe", "sway_backend_tests", "--holding-child", record.c_str(),
                  hangingChild() ? "hang" : "swallow", nullptr);
            _exit(127);
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child never held Return";
        close(ready[0]);
        field = std::make_unique<WaylandClient>(testing::entryClients()[0].argv);
        ASSERT_TRUE(testing::waitForFocus("zenity", 10s));
        testing::typeText("sent");
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    virtual bool hangingChild() const { return false; }
    bool recorded() {
        std::ifstream in(record);
        std::string line;
        return std::getline(in, line) && line == "Return";
    }

    std::string record;
    pid_t child = -1;
    std::unique_ptr<WaylandClient> field;
};

TEST_F(SwayGuardTest, AKilledProgramLeavesNoBindingBehind) {
    testing::userKeyboard().press(XKB_KEY_Return, false);
    testing::settle();
    EXPECT_FALSE(field->wait(300ms)) << "Return is not held: the test shows nothing";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    child = -1;
    ASSERT_TRUE(eventually([&] { return !recorded(); }, 1s)) << "the guardian did not remove the binding";
    testing::userKeyboard().press(XKB_KEY_Return, false);
    testing::settle();
    EXPECT_EQ(field->wait(1s), 0) << "Return still swallowed after the kill";
}

TEST_F(SwayGuardTest, AStoppedProgramLetsReturnGoAndHoldsItAgainOnContinuing) {
    kill(child, SIGSTOP);
    ASSERT_TRUE(eventually([&] { return !recorded(); }, 2s)) << "the guardian did not remove the binding";
    kill(child, SIGCONT);
    EXPECT_TRUE(eventually([&] { return recorded(); }, 2s)) << "not bound again after continuing";
    kill(child, SIGSTOP);
    ASSERT_TRUE(eventually([&] { return !recorded(); }, 2s));
    testing::userKeyboard().press(XKB_KEY_Return, false);
    testing::settle();
    EXPECT_EQ(field->wait(1s), 0) << "Return swallowed while the program stands still";
}

// The child's decisions never end.
class SwayHungGuardTest : public SwayGuardTest {
protected:
    bool hangingChild() const override { return true; }
};

TEST_F(SwayHungGuardTest, AHungDecisionLetsReturnGoForGood) {
    testing::userKeyboard().press(XKB_KEY_Return, false);  // the decision that hangs
    testing::settle();
    ASSERT_TRUE(eventually([&] { return !recorded(); }, 2s)) << "the guardian did not remove the binding";
    testing::userKeyboard().press(XKB_KEY_Return, false);
    testing::settle();
    EXPECT_EQ(field->wait(1s), 0) << "Return swallowed while the decisions hang";
    EXPECT_FALSE(eventually([&] { return recorded(); }, 1s)) << "bound again while still hung";
}

// The child: holds plain Return everywhere, guarded, until killed; with `hang` its first decision
// never ends. Writes one byte to fd 3 once the binding is in.
int holdingChild(const std::string& record, bool hang) {
    SwayBackend::Options options;
    options.waylandDisplay = testing::swaySession()->waylandDisplay;
    options.swaySocket = testing::swaySession()->swaySocket;
    options.recordPath = record;
    options.entries = std::make_shared<DesktopEntries>(std::vector<std::string>{});
    auto backend = SwayBackend::create(options);
    if (!backend) return 2;
    KeyHold hold;
    hold.keys.push_back({KeyCode::returnKey, Mods(), false});
    if (!backend->install({[hang](int64_t, Mods, const Focus&) {
                               while (hang) pause();
                               return Verdict::swallow;
                           },
                           [hold](const Focus&) { return hold; }}))
        return 3;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 4;
    std::string pid = std::to_string(getpid());
    std::vector<std::string> args = {ZANIFA_GUARD, "--pid", pid, "--fd", "4"};
    for (const std::string& a : backend->guardArguments()) args.push_back(a);
    if (fork() == 0) {
        dup2(ends[1], 4);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ends[1]);
    backend->watchGuard(ends[0]);
    if (!eventually([&] { return backend->boundKeys().count("Return") == 1; })) return 5;
    char byte = 1;
    if (write(3, &byte, 1) != 1) return 6;
    for (;;) pause();
}

}  // namespace
}  // namespace zanifa

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--holding-child")
        return zanifa::holdingChild(argv[2], std::string(argv[3]) == "hang");
    // The HUD draws its text with Qt's fonts.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
