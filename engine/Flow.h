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
    // Queues a run body with a fresh token; returns at once.
    void start(std::function<void(const CancelTokenPtr&)> body);

    bool isBusy() const;
    double armSeconds() const { return armSeconds_; }

    // What the model request inside a run came to.
    struct Outcome {
        enum class Kind { failed, fixed, cancelled, unchanged, rejected };
        Kind kind = Kind::unchanged;
        std::string text;  // fixed: the cleaned answer
        LLMError error;    // failed
        GuardRule rule{};  // rejected: why the answer is not pasted
    };

private:
    std::optional<std::string> copyText();
    Outcome ask(const std::string& text, const CancelToken& token);
    void runAuto(const std::string& app, const CancelToken& token);
    void runHotkey(const CancelToken& token, bool wholeFieldOK);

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
    std::optional<std::string> armedApp_;
    double armedUntil_ = -1e300;
    double armSeconds_ = 60;

    SerialQueue queue_{"zanifa.flow"};  // last: its worker stops before the fields above go
};

}  // namespace zanifa
