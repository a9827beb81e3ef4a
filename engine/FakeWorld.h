#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "Clipboard.h"
#include "HUDPresenter.h"
#include "KeySender.h"
#include "LLM.h"
#include "Platform.h"

namespace zanifa {

// The whole world of the engine in memory: one message field, one clipboard, a scripted model
// and a virtual clock. The fields are public so a scenario can set them up and check them.
// `lock` guards every field; the engine's queue and the scenario's thread both touch them, so a
// scenario that reads or writes fields while a run may be in flight takes it (after drain() there
// is no need).
class FakeWorld : public Clipboard, public KeySender, public LLM, public HUDPresenter, public Platform {
public:
    FakeWorld();

    std::string field;
    bool selAll = false;
    std::vector<std::string> sent;
    // Every message shown, in order; a hide is "<hide>".
    std::vector<std::string> hudLog;
    std::optional<std::string> pbString = std::string("ORIGINAL-CLIP");
    int64_t pbCount = 0;
    int64_t pasteCount = 0;
    bool secure = false;
    double clock = 1'000'000;
    // The simulated model; by default it answers the text in capital letters.
    std::function<LLMReply(const std::string&)> transform;
    int64_t llmCalls = 0;
    // The model waits (in real time) for the run's token instead of answering.
    bool waitForCancel = false;
    // Released once every time a model call begins.
    std::counting_semaphore<1 << 20> started{0};
    // The selected text inside `field`; empty when nothing is selected.
    std::string selection;

    mutable std::mutex lock;

    std::any save() override;
    void restore(const std::any& snapshot) override;
    void clear() override;
    int64_t changeCount() override;
    std::optional<std::string> string() override;
    void setString(const std::string& text) override;

    void selectAll() override;
    void copy() override;
    void paste() override;
    void enter() override;

    LLMReply rewrite(const std::string& text, const CancelToken& cancel) override;

    void show(const std::string& text, std::optional<double> duration) override;
    void hide() override;

    bool secureInput() override;
    std::optional<std::string> axText() override;
    void sleep(double seconds) override;
    double now() override;

    // Unicode upper case, the default answer of the model.
    static std::string upper(const std::string& text);
};

}  // namespace zanifa
