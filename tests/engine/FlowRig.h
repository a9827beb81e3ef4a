/*
 * Builds a complete engine on top of a fake world and gives the tests short ways to press keys and
 * read results. A test fills in a RigSetup, sets up the world, presses a key through Rig and calls
 * drain() before it looks at the field, HUD, logs or records. The engine reads its configuration
 * through a callback, so a test can change the setup while the engine lives. The fixtures force
 * Russian, because the expected messages are compared literally.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FakeWorld.h"
#include "Flow.h"
#include "L10n.h"

namespace zanifa::testing {

inline const std::string telegram = "ru.keepcoder.Telegram";
// Not in the default application list, so it serves as the place where Enter does nothing special
// and the hotkey needs a selection.
inline const std::string notes = "com.apple.Notes";

inline constexpr int64_t keyA = 0;
inline constexpr int64_t keyS = 1;
inline constexpr int64_t keyD = 2;
inline constexpr int64_t keyR = 15;
inline constexpr int64_t keyF5 = 96;

inline const Mods optCmd = Mods::of({Mods::option(), Mods::command()});

// An aggregate, so a test names just what it changes, as in {.autoOn = false}. Designated
// initialisers must follow the order of declaration, so moving a field can stop tests from
// compiling.
struct RigSetup {
    bool enabled = true;
    bool autoOn = true;
    int64_t minWords = 1;
    Trigger trigger = Trigger::enter;
    Shortcut shortcut = Shortcut::defaultShortcut();
    bool shortcutPaused = false;
    std::set<std::string> apps = {telegram};
    bool answerGuard = true;
    PromptKind prompt = PromptKind::proofreading;
};

struct Record {
    std::string before, after;
    int64_t ms;
    bool operator==(const Record&) const = default;
};

struct Shown {
    std::string text;
    // Empty when the message was shown with no time limit, as the progress text is.
    std::optional<double> duration;
    bool operator==(const Shown&) const = default;
};

// Passes messages on to the world and also keeps how long each was meant to stay.
class TimedHud : public HUDPresenter {
public:
    explicit TimedHud(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
    void show(const std::string& text, std::optional<double> duration) override {
        {
            // The lock covers only the list. It is released before the world and onShow are
            // called, so a callback may itself call shown().
            std::lock_guard<std::mutex> g(lock_);
            shown_.push_back({text, duration});
        }
        world_->show(text, duration);
        if (onShow) onShow(text);
    }
    void hide() override {
        {
            std::lock_guard<std::mutex> g(lock_);
            // A marker in the same list, so a test can see where a hide fell among the messages.
            shown_.push_back({"<hide>", std::nullopt});
        }
        world_->hide();
    }
    std::vector<Shown> shown() const {
        std::lock_guard<std::mutex> g(lock_);
        return shown_;
    }

    // What the user does the moment a message shows (on the engine's thread); set before a run.
    std::function<void(const std::string& text)> onShow;

private:
    std::shared_ptr<FakeWorld> world_;
    mutable std::mutex lock_;
    std::vector<Shown> shown_;
};

// A world, an engine on it, and what the engine logged and recorded.
struct Rig {
    RigSetup setup;
    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    std::shared_ptr<TimedHud> hud = std::make_shared<TimedHud>(world);
    // Guards logs and records while the engine's callbacks write them; tests read both without the
    // lock, which is why they call drain() first.
    std::mutex sinkLock;
    std::vector<std::string> logs;
    std::vector<Record> records;
    // Declared last so that it is destroyed first, while the world, the sinks and the mutex that
    // its callbacks use still exist. Those callbacks capture this, so a Rig must stay where it was
    // built; the mutex member already rules out copying and moving.
    std::unique_ptr<Flow> flow;

    using PlatformMaker = std::function<std::shared_ptr<Platform>(const std::shared_ptr<FakeWorld>&)>;

    explicit Rig(RigSetup s = {}, const PlatformMaker& makePlatform = {}) : setup(std::move(s)) {
        std::shared_ptr<Platform> plat = world;
        // An empty maker leaves the world itself as the platform; a given one replaces this role
        // alone, and the other roles stay with the world.
        if (makePlatform) plat = makePlatform(world);
        flow = std::make_unique<Flow>(
            world, world, world, hud, plat,
            [this] {
                // Built anew at each call, so a later change to setup is seen the next time the
                // engine asks.
                FlowConfig c;
                c.enabled = setup.enabled;
                c.autoOn = setup.autoOn;
                c.apps = setup.apps;
                c.minWords = setup.minWords;
                c.trigger = setup.trigger;
                c.shortcut = setup.shortcut;
                c.shortcutPaused = setup.shortcutPaused;
                c.answerGuard = setup.answerGuard;
                c.prompt = setup.prompt;
                return c;
            },
            [this](const std::string& line) {
                std::lock_guard<std::mutex> g(sinkLock);
                logs.push_back(line);
            },
            [this](const std::string& before, const std::string& after, int64_t ms) {
                std::lock_guard<std::mutex> g(sinkLock);
                records.push_back({before, after, ms});
            });
    }

    Verdict press(int64_t code, Mods mods = {}, std::optional<std::string> app = telegram) {
        return flow->handleKey(code, mods, focusOn(std::move(app)));
    }
    // What the tap knows at a key: the application given, the world's window.
    Focus focusOn(std::optional<std::string> app) const {
        // The window can change on the engine's thread through a hook during a run, so both values
        // are read together under the world's lock.
        std::lock_guard<std::mutex> g(world->lock);
        return Focus{std::move(app), world->window, world->terminal};
    }
    Verdict enter(std::optional<std::string> app = telegram) { return press(KeyCode::returnKey, {}, app); }
    Verdict hotkey(std::optional<std::string> app = telegram) {
        // Taken from the setup, so a test that configures another shortcut still presses the right
        // one.
        return press(setup.shortcut.keyCode, setup.shortcut.mods, app);
    }
    bool clipRestored() const { return world->pbString == std::optional<std::string>("ORIGINAL-CLIP"); }
    std::string lastHud() const { return world->hudLog.empty() ? std::string() : world->hudLog.back(); }
    // Blocks until the running model call has begun; fails instead of hanging.
    bool waitModelStarted() { return world->started.try_acquire_for(std::chrono::seconds(5)); }
};

// Every engine test speaks Russian unless it switches; the language is process-wide.
class RussianTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setForced(Lang::ru); }
    void TearDown() override { L10n::setForced(std::nullopt); }
};

// Repeats the fixture above because TestWithParam has its own base, and deriving from both would
// bring in Test twice.
template <class P>
class RussianParamTest : public ::testing::TestWithParam<P> {
protected:
    void SetUp() override { L10n::setForced(Lang::ru); }
    void TearDown() override { L10n::setForced(std::nullopt); }
};

}  // namespace zanifa::testing
