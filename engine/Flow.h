#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CancelToken.h"
#include "Clipboard.h"
#include "FlowConfig.h"
#include "Focus.h"
#include "HUDPresenter.h"
#include "KeyHold.h"
#include "KeySender.h"
#include "LLM.h"
#include "LLMError.h"
#include "Mods.h"
#include "Platform.h"
#include "SerialQueue.h"
#include "Verdict.h"

namespace zanifa {

// Virtual key codes with a fixed role in the decision.
namespace KeyCode {
constexpr int64_t returnKey = 36;
constexpr int64_t keypadEnter = 76;
constexpr int64_t escape = 53;
}  // namespace KeyCode

// The proofreading engine: decides every key at once on the caller's thread, and runs the
// proofreading on its own serial queue "zanifa.flow".
class Flow {
public:
    using ConfigProvider = std::function<FlowConfig()>;
    using LogSink = std::function<void(const std::string&)>;
    using RecordSink = std::function<void(const std::string& before, const std::string& after, int64_t ms)>;

    Flow(std::shared_ptr<Clipboard> clip, std::shared_ptr<KeySender> keys, std::shared_ptr<LLM> llm,
         std::shared_ptr<HUDPresenter> hud, std::shared_ptr<Platform> plat, ConfigProvider config,
         LogSink log, RecordSink record = {});
    ~Flow();

    Flow(const Flow&) = delete;
    Flow& operator=(const Flow&) = delete;

    // Must always be called from one thread (the tap thread). Never waits for a run.
    Verdict handleKey(int64_t code, Mods mods, const Focus& focus);
    // Waits until every task queued so far has finished.
    void drain();
    // Opens the send-through window for this application.
    void arm(const std::string& app);
    // Queues a run body with a fresh token; returns at once. `focus`: the window the run works in.
    void start(std::function<void(const CancelTokenPtr&)> body, Focus focus = {});

    bool isBusy() const;

    // Which keys handleKey would swallow now with this focus; no side effects, any thread. The
    // answer depends on the focus and secure input (the caller's to watch: ask again when they
    // change), the run, the send-through window (see validUntil) and the settings.
    KeyHold keysToHold(const Focus& focus) const;
    // Called whenever keysToHold may answer differently for the same focus: a run starts or ends,
    // the window opens or is used, or settingsChanged(). It runs on the thread that made the
    // change (the decision thread, the queue, the settings' caller), without the engine's lock,
    // so it may ask keysToHold at once; it must not block. A run ending while the engine is
    // destroyed still calls it: set an empty one before what it captures goes.
    void setHoldChangedListener(std::function<void()> listener);
    // The configuration is pulled, so the engine cannot see it change: the application calls
    // this after every change of what its provider returns (settings, hotkey pause).
    void settingsChanged() { holdChanged(); }
    double armSeconds() const { return armSeconds_; }

    // What the model request inside a run came to.
    struct Outcome {
        enum class Kind { failed, fixed, cancelled, unchanged, rejected };
        Kind kind = Kind::unchanged;
        std::string text;  // fixed: the cleaned answer
        LLMError error;    // failed
        GuardRule rule{};  // rejected: why the answer is not pasted
        int64_t ms = 0;    // how long the model took
    };

private:
    // One run's view of the field and the clipboard.
    struct Run {
        Focus focus;              // where the run started
        std::any saved;           // the user's clipboard, put back at the end
        bool touched = false;     // this run wrote the clipboard
        int64_t ourCount = 0;     // the clipboard's count after this run's last look or write
        std::string text;         // what went to the model
        bool fromAx = false;      // read through accessibility, not copied
        bool wholeField = false;  // the paste replaces the whole field (else the selection)
        std::optional<std::string> armApp;  // armed once the fix is in
    };
    enum class Pasted { confirmed, unconfirmed, notPasted };

    // With lock_ held: the send-through window is open for this application.
    bool windowOpenFor(const std::optional<std::string>& app) const {
        return armedApp_ && app == armedApp_ && plat_->now() < armedUntil_;
    }
    // With lock_ held: opens the send-through window (holdChanged() to follow, without the lock).
    void armLocked(const std::string& app) {
        armedApp_ = app;
        armedUntil_ = plat_->now() + armSeconds_;
    }
    void holdChanged();

    bool takeSnapshot(Run& run);
    std::optional<std::string> copyText(Run& run, double boundSeconds);
    bool stillFocused(const Run& run);
    void giveBack(Run& run);
    void passEnter(Run& run, const std::string& reason);
    Pasted pasteBack(Run& run, const Outcome& fixed, const std::string& logHead);
    void lateRead(const std::optional<std::string>& app, const std::string& before, const Outcome& fixed,
                  const std::string& logHead);
    Outcome ask(const std::string& text, const CancelToken& token);
    void runAuto(Run run, const CancelToken& token);
    void runHotkey(Run run, const CancelToken& token, bool wholeFieldOK);
    void runTerminal(const CancelToken& token);

    std::shared_ptr<Clipboard> clip_;
    std::shared_ptr<KeySender> keys_;
    std::shared_ptr<LLM> llm_;
    std::shared_ptr<HUDPresenter> hud_;
    std::shared_ptr<Platform> plat_;
    ConfigProvider config_;
    LogSink log_;
    RecordSink record_;

    mutable std::mutex lock_;
    bool busy_ = false;
    CancelTokenPtr token_;
    Focus runFocus_;
    bool pasting_ = false;  // between Ctrl+V and its read
    bool enterWhilePasting_ = false;
    // While a paste that was not confirmed is still served: the user's clipboard it will give
    // back, and the clipboard's count while it holds the fix. On the queue only.
    std::optional<std::any> lateSaved_;
    int64_t lateCount_ = 0;
    std::optional<std::string> armedApp_;
    double armedUntil_ = -1e300;
    double armSeconds_ = 60;
    std::shared_ptr<const std::function<void()>> holdListener_;

    // A late read may come after this engine is gone; the clipboard keeps only this.
    struct Alive {
        std::mutex m;
        Flow* flow = nullptr;
    };
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();

    SerialQueue queue_{"zanifa.flow"};  // last: its worker stops before the fields above go
};

}  // namespace zanifa
