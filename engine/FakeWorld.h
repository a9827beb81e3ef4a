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

// The whole world of the engine in memory: one message field in one window, one clipboard, a
// scripted model and a virtual clock. The fields are public so a scenario can set them up and
// check them. `lock` guards every field; the engine's queue and the scenario's thread both touch
// them, so a scenario that reads or writes fields while a run may be in flight takes it (after
// drain() there is no need).
//
// Time passes only when somebody waits (sleep, waitForChange, waitForRead, advance); what the
// applications do later (the target reading the clipboard after Ctrl+V, a copy arriving) happens
// when the clock gets there.
class FakeWorld : public Clipboard, public KeySender, public LLM, public HUDPresenter, public Platform {
public:
    FakeWorld();

    // The message field, in window `fieldWindow`.
    std::string field;
    bool selAll = false;
    // The selected text inside `field`; empty when nothing is selected.
    std::string selection;
    std::vector<std::string> sent;
    // Keys that went to a window other than the field's ("copy", "paste", …), in order.
    std::vector<std::string> strayKeys;
    // Every message shown, in order; a hide is "<hide>".
    std::vector<std::string> hudLog;

    std::optional<std::string> pbString = std::string("ORIGINAL-CLIP");
    int64_t pbCount = 0;
    // This program put the clipboard's contents there (the user's own copy at the start is not).
    bool pbOurs = false;
    // save() gives up: the clipboard is past the size bound.
    bool pbTooLarge = false;
    // Reads of the clipboard's data by the applications since the last setString().
    int64_t pbReads = 0;
    std::optional<std::string> primary;
    int64_t pasteCount = 0;
    // How long after Ctrl+V the target reads the clipboard, and after Ctrl+C puts the copy on it.
    double pasteDelay = 0.05;
    double copyDelay = 0;

    bool secure = false;
    uint64_t window = 1;  // the focused top-level
    uint64_t fieldWindow = 1;
    std::optional<std::string> app;
    bool terminal = false;
    std::optional<bool> editable = true;
    std::optional<std::string> ax;

    double clock = 1'000'000;
    // The simulated model; by default it answers the text in capital letters.
    std::function<LLMReply(const std::string&)> transform;
    // Runs, without the lock, inside every model call before it answers: what the user does
    // while the model works.
    std::function<void(FakeWorld&)> duringModel;
    // Runs, without the lock, right after the field got Ctrl+V and before the target reads it.
    std::function<void(FakeWorld&)> duringPaste;
    int64_t llmCalls = 0;
    // The model waits (in real time) for the run's token instead of answering.
    bool waitForCancel = false;
    // Released once every time a model call begins.
    std::counting_semaphore<1 << 20> started{0};

    mutable std::mutex lock;

    std::optional<std::any> save() override;
    bool restore(const std::any& snapshot) override;
    void clear() override;
    int64_t changeCount() override;
    bool waitForChange(int64_t since, double timeoutSeconds) override;
    std::optional<std::string> string() override;
    std::optional<std::string> primaryString() override;
    void setString(const std::string& text) override;
    bool waitForRead(double timeoutSeconds) override;
    void restoreAfterRead(std::any snapshot, double maxSeconds, std::function<void()> onRead) override;

    void selectAll() override;
    void copy() override;
    void paste() override;
    void enter() override;
    void collapseToEnd() override;

    LLMReply rewrite(const std::string& text, const CancelToken& cancel) override;

    void show(const std::string& text, std::optional<double> duration) override;
    void hide() override;

    bool secureInput() override;
    std::optional<std::string> axText() override;
    Focus focus() override;
    std::optional<bool> focusEditable() override;
    void sleep(double seconds) override;
    double now() override;

    // What the user does. Each takes the lock.
    void advance(double seconds);               // lets time pass: late pastes and restores happen
    void userCopies(const std::string& text);   // another program owns the clipboard now
    void userTypes(const std::string& text);    // replaces the selection, else appends
    void switchWindow(uint64_t id);

    // Unicode upper case, the default answer of the model.
    static std::string upper(const std::string& text);

private:
    struct Event {
        double due;
        std::function<void()> act;  // runs with the lock held
    };
    struct LateRestore {
        std::any snapshot;
        std::function<void()> onRead;
        int64_t generation;
    };

    // With the lock held. Runs every event due by `t` in order and moves the clock there;
    // stops early, at the event's time, once `until` holds. Callbacks for outside code are
    // queued in `outside_` and run by the caller after unlocking.
    bool advanceTo(double t, const std::function<bool()>& until = {});
    void schedule(double delay, std::function<void()> act);
    bool restoreLocked(const std::any& snapshot);
    void changedByUs();
    bool keyReachesField(const char* name);
    void pasteLocked();
    void runOutside(std::unique_lock<std::mutex>& g);

    std::vector<Event> events_;
    std::optional<LateRestore> late_;
    int64_t lateGeneration_ = 0;
    std::vector<std::function<void()>> outside_;
};

}  // namespace zanifa
