/*
 * Plays the applications, the clipboard and the model against a virtual clock. A key method checks
 * that the key reaches the field, then acts at once or queues an event; the waiting methods run
 * due events through advanceTo() and afterwards hand queued callbacks to runOutside(). Clipboard
 * changes raise pbCount, while pbOurs records who made the last one and so decides whether a
 * restore may go ahead. Public methods take the non-recursive lock and private helpers expect it
 * held, so an event must never call a public method that locks.
 */
#include "FakeWorld.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zanifa {

namespace {
// 400 polls of 5 ms give a cancel about 2 seconds of real time to arrive; the virtual clock stands
// still meanwhile.
constexpr int cancelPolls = 400;
constexpr auto cancelPollInterval = std::chrono::milliseconds(5);
}  // namespace

FakeWorld::FakeWorld() : transform([](const std::string& text) { return LLMReply::answer(upper(text)); }) {}

std::string FakeWorld::upper(const std::string& text) {
    std::string out;
    // The root locale keeps the result the same on every machine: under a Turkish locale "i" would
    // become "İ" instead of "I".
    icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

bool FakeWorld::advanceTo(double t, const std::function<bool()>& until) {
    for (;;) {
        // Tested before any event and again after each one, so a condition that already holds
        // returns without moving the clock.
        if (until && until()) return true;
        auto next = std::min_element(events_.begin(), events_.end(),
                                     [](const Event& a, const Event& b) { return a.due < b.due; });
        if (next == events_.end() || next->due > t) break;
        // Taken out of the list before it runs, because act() may push new events and invalidate
        // the iterator. Events due at the same time run in the order they were added.
        Event e = std::move(*next);
        events_.erase(next);
        clock = std::max(clock, e.due);
        e.act();
    }
    clock = std::max(clock, t);
    return false;
}

void FakeWorld::schedule(double delay, std::function<void()> act) {
    // With no delay the effect is complete before the key method returns; the default copyDelay of
    // 0 works this way.
    if (delay <= 0) {
        act();
        return;
    }
    events_.push_back({clock + delay, std::move(act)});
}

void FakeWorld::runOutside(std::unique_lock<std::mutex>& g) {
    std::vector<std::function<void()>> calls;
    // Swapped out under the lock, then run without it, so a callback may call back into this
    // object. The lock stays released on return: callers must take their result beforehand.
    calls.swap(outside_);
    g.unlock();
    for (auto& f : calls) f();
}

void FakeWorld::changedByUs() {
    ++pbCount;
    pbOurs = true;
    late_.reset();
}

bool FakeWorld::restoreLocked(const std::any& snapshot) {
    // A pending late restore is dropped even when the newer copy of somebody else makes this one
    // refuse.
    late_.reset();
    if (!pbOurs) return false;
    if (const auto* text = std::any_cast<std::string>(&snapshot)) {
        pbString = *text;
    } else {
        pbString.reset();
    }
    changedByUs();
    return true;
}

std::optional<std::any> FakeWorld::save() {
    std::lock_guard<std::mutex> g(lock);
    if (pbTooLarge) return std::nullopt;
    if (pbString) return std::any(*pbString);
    // An empty any stands for an empty clipboard, which restoreLocked() turns back into no text;
    // nullopt means that nothing could be kept.
    return std::any();
}

bool FakeWorld::restore(const std::any& snapshot) {
    std::lock_guard<std::mutex> g(lock);
    return restoreLocked(snapshot);
}

void FakeWorld::clear() {
    std::lock_guard<std::mutex> g(lock);
    pbString.reset();
    changedByUs();
}

int64_t FakeWorld::changeCount() {
    std::lock_guard<std::mutex> g(lock);
    return pbCount;
}

bool FakeWorld::waitForChange(int64_t since, double timeoutSeconds) {
    std::unique_lock<std::mutex> g(lock);
    const bool changed = advanceTo(clock + timeoutSeconds, [&] { return pbCount != since; });
    runOutside(g);
    return changed;
}

std::optional<std::string> FakeWorld::string() {
    std::lock_guard<std::mutex> g(lock);
    return pbString;
}

std::optional<std::string> FakeWorld::primaryString() {
    std::lock_guard<std::mutex> g(lock);
    if (primary && primary->empty()) return std::nullopt;
    return primary;
}

void FakeWorld::setString(const std::string& text) {
    std::lock_guard<std::mutex> g(lock);
    pbString = text;
    // Counting restarts here, so waitForRead() is not satisfied by a paste of earlier text.
    pbReads = 0;
    changedByUs();
}

bool FakeWorld::waitForRead(double timeoutSeconds) {
    std::unique_lock<std::mutex> g(lock);
    const bool read = advanceTo(clock + timeoutSeconds, [&] { return pbReads > 0; });
    runOutside(g);
    return read;
}

void FakeWorld::restoreAfterRead(std::any snapshot, double maxSeconds, std::function<void()> onRead) {
    std::lock_guard<std::mutex> g(lock);
    // Timers are not removed from events_ when a late restore is cancelled or replaced. The number
    // lets an old timer recognise that: if call 1 is replaced by call 2, timer 1 finds generation
    // 2 and does nothing.
    const int64_t generation = ++lateGeneration_;
    late_ = LateRestore{snapshot, std::move(onRead), generation};
    events_.push_back({clock + maxSeconds, [this, generation] {
                           // Passes a copy, since restoreLocked() resets late_ and would destroy
                           // the snapshot it is reading.
                           if (late_ && late_->generation == generation) restoreLocked(std::any(late_->snapshot));
                       }});
}

bool FakeWorld::keyReachesField(const char* name) {
    // A terminal counts as a stray target even in the field's own window.
    if (window == fieldWindow && !terminal) return true;
    strayKeys.emplace_back(name);
    return false;
}

void FakeWorld::selectAll() {
    std::lock_guard<std::mutex> g(lock);
    if (keyReachesField("select-all")) selAll = true;
}

void FakeWorld::copy() {
    std::lock_guard<std::mutex> g(lock);
    if (!keyReachesField("copy")) return;
    schedule(copyDelay, [this] {
        // The selection is looked at when the copy arrives, not when the key was sent. With
        // nothing selected pbCount stays put, so a waitForChange() runs to its timeout.
        if (!selAll && selection.empty()) return;
        pbString = selAll ? field : selection;
        ++pbCount;
        pbOurs = false;
    });
}

void FakeWorld::paste() {
    std::function<void(FakeWorld&)> meanwhile;
    {
        std::lock_guard<std::mutex> g(lock);
        if (!keyReachesField("paste")) return;
        meanwhile = duringPaste;
        pasteLocked();
    }
    // Called after the lock is released, so the hook can use userTypes() or switchWindow().
    if (meanwhile) meanwhile(*this);
}

void FakeWorld::pasteLocked() {
    ++pasteCount;
    // The target reads the clipboard when it gets to the key, not when it is sent.
    schedule(pasteDelay, [this] {
        ++pbReads;
        const std::string replacement = pbString.value_or(std::string());
        if (selAll) {
            field = replacement;
        } else if (!selection.empty()) {
            std::string out;
            size_t from = 0;
            // Replaces each occurrence and resumes behind the match, never inside the replacement.
            // Field "a-a", selection "a" and clipboard "aa" give "aa-aa" and the loop ends.
            for (size_t at = field.find(selection); at != std::string::npos; at = field.find(selection, from)) {
                out.append(field, from, at - from);
                out += replacement;
                from = at + selection.size();
            }
            out.append(field, from, std::string::npos);
            field = std::move(out);
        } else {
            field += replacement;
        }
        selAll = false;
        selection.clear();
        // The replacement was read above, so the field gets the fix before the snapshot returns.
        // onRead is copied first because restoring clears late_, and it is queued because the lock
        // is held here.
        if (late_) {
            std::function<void()> onRead = late_->onRead;
            restoreLocked(std::any(late_->snapshot));
            if (onRead) outside_.push_back(std::move(onRead));
        }
    });
}

void FakeWorld::enter() {
    std::lock_guard<std::mutex> g(lock);
    // The field keeps its text after sending.
    if (keyReachesField("enter")) sent.push_back(field);
}

void FakeWorld::collapseToEnd() {
    std::lock_guard<std::mutex> g(lock);
    if (!keyReachesField("collapse")) return;
    selAll = false;
    selection.clear();
}

LLMReply FakeWorld::rewrite(const std::string& text, const CancelToken& cancel) {
    std::function<LLMReply(const std::string&)> model;
    std::function<void(FakeWorld&)> meanwhile;
    bool wait;
    {
        std::lock_guard<std::mutex> g(lock);
        ++llmCalls;
        // Hooks and flags are copied before duringModel runs, so what it changes in them applies
        // from the next call on.
        model = transform;
        meanwhile = duringModel;
        wait = waitForCancel;
    }
    // Signals before the hook and the wait, so a scenario blocked on `started` can cancel while
    // the call is in progress.
    started.release();
    if (meanwhile) meanwhile(*this);
    if (!wait) return model(text);
    for (int i = 0; i < cancelPolls; ++i) {
        if (cancel.isCancelled()) return LLMReply::failure(LLMError::cancelled());
        std::this_thread::sleep_for(cancelPollInterval);
    }
    return LLMReply::failure(LLMError::timeout());
}

void FakeWorld::show(const std::string& text, std::optional<double>) {
    std::lock_guard<std::mutex> g(lock);
    hudLog.push_back(text);
}

void FakeWorld::hide() {
    std::lock_guard<std::mutex> g(lock);
    hudLog.push_back("<hide>");
}

bool FakeWorld::secureInput() {
    std::lock_guard<std::mutex> g(lock);
    return secure;
}

std::optional<std::string> FakeWorld::axText() {
    std::lock_guard<std::mutex> g(lock);
    return ax;
}

Focus FakeWorld::focus() {
    std::lock_guard<std::mutex> g(lock);
    return Focus{app, window, terminal};
}

std::optional<bool> FakeWorld::focusEditable() {
    std::lock_guard<std::mutex> g(lock);
    return editable;
}

void FakeWorld::sleep(double seconds) { advance(seconds); }

double FakeWorld::now() {
    std::lock_guard<std::mutex> g(lock);
    return clock;
}

void FakeWorld::advance(double seconds) {
    std::unique_lock<std::mutex> g(lock);
    // A negative time counts as zero, yet events already due still run.
    advanceTo(clock + std::max(0.0, seconds));
    runOutside(g);
}

void FakeWorld::userCopies(const std::string& text) {
    std::lock_guard<std::mutex> g(lock);
    pbString = text;
    ++pbCount;
    // From here restoreLocked() refuses, so a late restore whose timer is still pending leaves
    // this copy alone.
    pbOurs = false;
}

void FakeWorld::userTypes(const std::string& text) {
    std::lock_guard<std::mutex> g(lock);
    if (selAll) {
        field = text;
    } else if (!selection.empty()) {
        if (size_t at = field.find(selection); at != std::string::npos) field.replace(at, selection.size(), text);
    } else {
        field += text;
    }
    selAll = false;
    selection.clear();
}

void FakeWorld::switchWindow(uint64_t id) {
    std::lock_guard<std::mutex> g(lock);
    window = id;
}

}  // namespace zanifa
