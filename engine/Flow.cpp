#include "Flow.h"

#include <cmath>
#include <utility>

#include "L10n.h"
#include "TextRules.h"

namespace zanifa {
namespace {

// How long a copy may take to reach the clipboard (an empty field never sends one). The copy
// that checks the field before a paste may take longer: the field held text a moment ago, and
// the run is busy anyway, holding keys only in its own window.
constexpr double copyBoundSeconds = 0.3;
constexpr double recopyBoundSeconds = 1.0;
// How long a paste may take to be read before it counts as not confirmed; then the fix stays on
// the clipboard for a late read this long.
constexpr double readBoundSeconds = 1.0;
constexpr double lateRestoreSeconds = 30;
constexpr int64_t lengthLimit = 4000;

constexpr double fixedSeconds = 3;
constexpr double unchangedSeconds = 1;
constexpr double tooLongSeconds = 3;
constexpr double selectTextSeconds = 2;
constexpr double noTextSeconds = 2;
constexpr double errorSeconds = 3;
constexpr double notPastedSeconds = 3;

bool isEnter(int64_t code) { return code == KeyCode::returnKey || code == KeyCode::keypadEnter; }

bool hotkeyMatches(const FlowConfig& cfg, int64_t code, Mods mods) {
    return !cfg.shortcutPaused && code == cfg.shortcut.keyCode && mods == cfg.shortcut.mods;
}

// By window when both are known, else by application.
bool sameWindow(const Focus& a, const Focus& b) {
    if (a.window && b.window) return a.window == b.window;
    return a.app == b.app;
}

std::string fixingText() { return L10n::pick("Fixing…", "Правлю…"); }
std::string autoFixedText() {
    return L10n::pick("Fixed · Enter to send · Ctrl+Z to undo", "Исправлено · Enter — отправить · Ctrl+Z — вернуть");
}
std::string hotkeyFixedText() { return L10n::pick("Fixed · Ctrl+Z to undo", "Исправлено · Ctrl+Z — вернуть"); }
std::string terminalFixedText() {
    return L10n::pick("Fixed · copied to the clipboard", "Исправлено · скопировано в буфер");
}
std::string notConfirmedText() {
    return L10n::pick("Paste not confirmed · check the text", "Вставка не подтверждена · проверьте текст");
}
std::string windowChangedText() { return L10n::pick("Not pasted: the window changed", "Не вставлено: окно сменилось"); }
std::string textChangedText() { return L10n::pick("Not pasted: the text changed", "Не вставлено: текст изменился"); }
std::string tooLargeText() {
    return L10n::pick("Clipboard too large to keep — not fixed", "Буфер слишком велик — без правки");
}
std::string unchangedText() { return L10n::pick("No changes", "Без правок"); }
std::string tooLongText() {
    return L10n::pick("Too long — sent without fixing", "Слишком длинно — отправлено без правки");
}
std::string selectTextText() { return L10n::pick("Select some text", "Выделите текст"); }
std::string noTextText() { return L10n::pick("No text", "Нет текста"); }

std::string rejectedText() {
    return L10n::pick("The answer doesn't look like a fix — your text is unchanged",
                      "Ответ не похож на правку — текст не тронут");
}
// A rejected answer leaves the text as a model error does, with its own line.
std::string failureText(const Flow::Outcome& outcome) {
    return outcome.kind == Flow::Outcome::Kind::rejected ? rejectedText() : outcome.error.hud();
}

std::string countChange(const std::string& head, const std::string& before, const std::string& after) {
    return head + std::to_string(graphemeCount(before)) + " -> " + std::to_string(graphemeCount(after)) + " симв.";
}

}  // namespace

Flow::Flow(std::shared_ptr<Clipboard> clip, std::shared_ptr<KeySender> keys, std::shared_ptr<LLM> llm,
           std::shared_ptr<HUDPresenter> hud, std::shared_ptr<Platform> plat, ConfigProvider config,
           LogSink log, RecordSink record)
    : clip_(std::move(clip)),
      keys_(std::move(keys)),
      llm_(std::move(llm)),
      hud_(std::move(hud)),
      plat_(std::move(plat)),
      config_(std::move(config)),
      log_(std::move(log)),
      record_(std::move(record)) {
    if (!log_) log_ = [](const std::string&) {};
    if (!record_) record_ = [](const std::string&, const std::string&, int64_t) {};
    alive_->flow = this;
}

Flow::~Flow() {
    {
        std::lock_guard<std::mutex> g(alive_->m);
        alive_->flow = nullptr;
    }
    // A run waiting for the model would hold up quitting until the request times out; cancelled,
    // it gives the clipboard back and ends within a polling slice.
    std::lock_guard<std::mutex> g(lock_);
    if (token_) token_->cancel();
}

Verdict Flow::handleKey(int64_t code, Mods mods, const Focus& focus) {
    if (plat_->secureInput()) return Verdict::pass;

    bool busy;
    bool here = false;
    CancelTokenPtr token;
    {
        std::lock_guard<std::mutex> g(lock_);
        busy = busy_;
        if (busy) {
            token = token_;
            here = !focus.terminal && sameWindow(focus, runFocus_);
        }
    }

    if (busy) {
        const FlowConfig cfg = config_();
        // No second run meanwhile; every other key of another window is none of this run's business.
        if (hotkeyMatches(cfg, code, mods)) return Verdict::swallow;
        if (!here) return Verdict::pass;
        if (code == KeyCode::escape && mods.empty()) {
            if (token) token->cancel();
            return Verdict::swallow;
        }
        if (!isEnter(code) || cfg.trigger != Trigger::enter) return Verdict::pass;
        {
            std::lock_guard<std::mutex> g(lock_);
            // The fix is in and the run is only tidying up: this Enter sends it.
            if (!windowOpenFor(focus.app)) {
                // Sent on once the paste is in, behind it.
                if (pasting_) enterWhilePasting_ = true;
                return Verdict::swallow;
            }
            armedApp_.reset();
        }
        holdChanged();
        return Verdict::pass;
    }

    const FlowConfig cfg = config_();
    if (!cfg.enabled) return Verdict::pass;
    const std::optional<std::string>& app = focus.app;
    const bool listed = app && cfg.apps.find(*app) != cfg.apps.end();

    if (hotkeyMatches(cfg, code, mods)) {
        Run run;
        run.focus = focus;
        start([this, run, listed](const CancelTokenPtr& t) { runHotkey(run, *t, listed); }, focus);
        return Verdict::swallow;
    }

    if (cfg.trigger != Trigger::enter) return Verdict::pass;
    if (!isEnter(code) || !mods.empty() || !cfg.autoOn || !listed || focus.terminal) return Verdict::pass;

    bool sendsThrough;
    {
        std::lock_guard<std::mutex> g(lock_);
        sendsThrough = windowOpenFor(app);
        if (sendsThrough) armedApp_.reset();
    }
    if (sendsThrough) {
        holdChanged();
        return Verdict::pass;
    }

    Run run;
    run.focus = focus;
    run.wholeField = true;
    run.armApp = app;
    start([this, run](const CancelTokenPtr& t) { runAuto(run, *t); }, focus);
    return Verdict::swallow;
}

// Mirrors handleKey rule for rule; the decision test holds the two to the same answers.
KeyHold Flow::keysToHold(const Focus& focus) const {
    KeyHold hold;
    if (plat_->secureInput()) return hold;
    const FlowConfig cfg = config_();
    hold.keys.reserve(4);  // the hotkey, Esc and both Enters at most
    const bool listed = focus.app && cfg.apps.find(*focus.app) != cfg.apps.end();
    const auto holdEnter = [&](std::vector<HeldKey>& into, bool anyMods) {
        into.push_back({KeyCode::returnKey, Mods(), anyMods});
        into.push_back({KeyCode::keypadEnter, Mods(), anyMods});
    };
    const auto holdEnterUnlessSent = [&](bool anyMods) {
        if (!windowOpenFor(focus.app)) {
            holdEnter(hold.keys, anyMods);
        } else {
            // The Enter that sends closes the window: unseen, it would stay open for the next message.
            holdEnter(hold.watched, anyMods);
            hold.validUntil = armedUntil_;
        }
    };

    std::lock_guard<std::mutex> g(lock_);
    if (!busy_ && !cfg.enabled) return hold;
    if (!cfg.shortcutPaused) hold.keys.push_back({cfg.shortcut.keyCode, cfg.shortcut.mods, false});
    if (busy_) {
        if (focus.terminal || !sameWindow(focus, runFocus_)) return hold;
        hold.keys.push_back({KeyCode::escape, Mods(), false});
        if (cfg.trigger == Trigger::enter) holdEnterUnlessSent(true);
        return hold;
    }
    if (cfg.trigger == Trigger::enter && cfg.autoOn && listed && !focus.terminal) holdEnterUnlessSent(false);
    return hold;
}

void Flow::setHoldChangedListener(std::function<void()> listener) {
    auto shared = listener ? std::make_shared<const std::function<void()>>(std::move(listener)) : nullptr;
    std::lock_guard<std::mutex> g(lock_);
    holdListener_ = std::move(shared);
}

void Flow::holdChanged() {
    std::shared_ptr<const std::function<void()>> listener;
    {
        std::lock_guard<std::mutex> g(lock_);
        listener = holdListener_;
    }
    if (listener) (*listener)();
}

void Flow::drain() { queue_.drain(); }

void Flow::arm(const std::string& app) {
    {
        std::lock_guard<std::mutex> g(lock_);
        armLocked(app);
    }
    holdChanged();
}

void Flow::start(std::function<void(const CancelTokenPtr&)> body, Focus focus) {
    auto token = std::make_shared<CancelToken>();
    {
        std::lock_guard<std::mutex> g(lock_);
        busy_ = true;
        token_ = token;
        runFocus_ = std::move(focus);
        pasting_ = false;
        enterWhilePasting_ = false;
    }
    holdChanged();
    queue_.async([this, body = std::move(body), token] {
        body(token);
        {
            std::lock_guard<std::mutex> g(lock_);
            // A run started behind this one owns the state now; ending it is that run's business.
            if (token_ != token) return;
            busy_ = false;
            token_.reset();
        }
        holdChanged();
    });
}

bool Flow::isBusy() const {
    std::lock_guard<std::mutex> g(lock_);
    return busy_;
}

bool Flow::takeSnapshot(Run& run) {
    // The clipboard still holds the fix of a paste that was not confirmed: what comes back at
    // the end is the user's clipboard from before it.
    if (lateSaved_ && clip_->changeCount() == lateCount_) {
        run.saved = *lateSaved_;
        run.touched = true;
    } else {
        lateSaved_.reset();
        std::optional<std::any> saved = clip_->save();
        if (!saved) return false;
        run.saved = std::move(*saved);
    }
    run.ourCount = clip_->changeCount();
    return true;
}

std::optional<std::string> Flow::copyText(Run& run, double boundSeconds) {
    clip_->clearForCopy();
    run.touched = true;
    const int64_t before = clip_->changeCount();
    keys_->copy();
    std::optional<std::string> text;
    if (clip_->waitForChange(before, boundSeconds)) {
        text = clip_->string();
        // Ours again: the restore only ever replaces what this program put there.
        clip_->clear();
    }
    run.ourCount = clip_->changeCount();
    return text;
}

bool Flow::stillFocused(const Run& run) { return sameWindow(plat_->focus(), run.focus); }

void Flow::giveBack(Run& run) {
    if (!run.touched) return;
    if (!clip_->restore(run.saved)) log_("буфер: новая копия оставлена как есть");
}

// The Enter that started the run goes on to the field, unless another window has the focus now.
void Flow::passEnter(Run& run, const std::string& logLine) {
    if (!logLine.empty()) log_(logLine);
    if (stillFocused(run)) {
        keys_->enter();
    } else {
        hud_->show(windowChangedText(), notPastedSeconds);
        log_("не отправлено: окно сменилось");
    }
}

Flow::Pasted Flow::pasteBack(Run& run, const Outcome& fixed, const std::string& logHead) {
    const auto windowChanged = [&] {
        giveBack(run);
        hud_->show(windowChangedText(), notPastedSeconds);
        // Kept as the last edit, so the fix is not lost.
        record_(run.text, fixed.text, fixed.ms);
        log_(countChange("не вставлено: окно сменилось, ", run.text, fixed.text));
        return Pasted::notPasted;
    };

    // A copy made while the model worked is what comes back after the paste.
    if (clip_->changeCount() != run.ourCount) {
        std::optional<std::any> newer = clip_->save();
        if (!newer) {
            hud_->show(tooLargeText(), errorSeconds);
            log_("не вставлено: новая копия в буфере слишком велика");
            return Pasted::notPasted;
        }
        run.saved = std::move(*newer);
        run.touched = false;
        log_("буфер: сохранена новая копия");
    }

    if (!stillFocused(run)) return windowChanged();
    // The field as it is now: pasted over only while it holds what the model saw.
    std::optional<std::string> now = run.fromAx ? plat_->axText() : std::nullopt;
    if (run.wholeField) keys_->selectAll();
    if (!now) now = copyText(run, recopyBoundSeconds);
    if (now != run.text) {
        if (run.wholeField && stillFocused(run)) keys_->collapseToEnd();
        giveBack(run);
        hud_->show(textChangedText(), notPastedSeconds);
        log_("не вставлено: текст изменился, " + std::to_string(graphemeCount(run.text)) + " -> " +
             (now ? std::to_string(graphemeCount(*now)) + " симв." : std::string("нет текста")));
        return Pasted::notPasted;
    }
    if (!stillFocused(run)) return windowChanged();

    clip_->setString(fixed.text);
    run.touched = true;
    {
        std::lock_guard<std::mutex> g(lock_);
        pasting_ = true;
        enterWhilePasting_ = false;
    }
    keys_->paste();
    const bool read = clip_->waitForRead(readBoundSeconds);
    bool enterWaiting;
    {
        std::lock_guard<std::mutex> g(lock_);
        pasting_ = false;
        enterWaiting = enterWhilePasting_;
        enterWhilePasting_ = false;
        // In the same step as the paste's end, so no Enter falls between the two and is lost.
        if (read && !enterWaiting && run.armApp) armLocked(*run.armApp);
    }

    if (read) {
        // First, so an Enter from now on sends the fix.
        if (enterWaiting) {
            keys_->enter();
        } else if (run.armApp) {
            holdChanged();
        }
        giveBack(run);
        record_(run.text, fixed.text, fixed.ms);
        log_(countChange(logHead, run.text, fixed.text));
        return Pasted::confirmed;
    }

    // A late Ctrl+V still gets the fix, never the user's clipboard; only then is the window armed.
    lateSaved_ = run.saved;
    lateCount_ = clip_->changeCount();
    clip_->restoreAfterRead(run.saved, lateRestoreSeconds,
                            [alive = alive_, app = run.armApp, before = run.text, fixed, logHead] {
                                std::lock_guard<std::mutex> g(alive->m);
                                if (Flow* f = alive->flow)
                                    f->queue_.async([=] { f->lateRead(app, before, fixed, logHead); });
                            });
    if (enterWaiting) log_("Enter во время вставки не отправлен");
    log_(countChange("не подтверждено: " + logHead, run.text, fixed.text));
    return Pasted::unconfirmed;
}

void Flow::lateRead(const std::optional<std::string>& app, const std::string& before, const Outcome& fixed,
                    const std::string& logHead) {
    lateSaved_.reset();
    if (app) arm(*app);
    record_(before, fixed.text, fixed.ms);
    log_(countChange("вставлено с опозданием: " + logHead, before, fixed.text));
}

Flow::Outcome Flow::ask(const std::string& text, const CancelToken& token) {
    hud_->show(fixingText(), std::nullopt);
    const double t0 = plat_->now();
    LLMReply reply = llm_->rewrite(text, token);
    const double t1 = plat_->now();
    const auto ms = static_cast<int64_t>(std::trunc((t1 - t0) * 1000));
    log_("llm " + std::to_string(graphemeCount(text)) + " симв., " + std::to_string(ms) + " мс");

    Outcome out;
    out.ms = ms;
    if (token.isCancelled()) {
        out.kind = Outcome::Kind::cancelled;
        return out;
    }
    if (reply.error) {
        if (reply.error->kind == LLMError::Kind::cancelled) {
            out.kind = Outcome::Kind::cancelled;
        } else {
            out.kind = Outcome::Kind::failed;
            out.error = *reply.error;
        }
        return out;
    }
    std::string cleaned = cleanAnswer(reply.text, text);
    if (cleaned.empty()) {
        out.kind = Outcome::Kind::failed;
        out.error = LLMError::badResponse();
        return out;
    }
    if (trimTrailing(cleaned) == trimTrailing(text)) {
        out.kind = Outcome::Kind::unchanged;
        return out;
    }
    if (const FlowConfig cfg = config_(); cfg.answerGuard) {
        if (auto rule = answerGuard(text, cleaned, cfg.prompt)) {
            log_("ответ отклонён: " + guardRuleText(*rule, Lang::ru));
            out.kind = Outcome::Kind::rejected;
            out.rule = *rule;
            return out;
        }
    }
    out.kind = Outcome::Kind::fixed;
    out.text = std::move(cleaned);
    return out;
}

void Flow::runAuto(Run run, const CancelToken& token) {
    if (plat_->focusEditable() == false) {
        passEnter(run, "пропуск: не поле ввода");
        return;
    }
    std::optional<std::string> ax = plat_->axText();
    if (ax && isBlank(*ax)) {
        passEnter(run, "пропуск: пустое поле");
        return;
    }
    if (!takeSnapshot(run)) {
        passEnter(run, "пропуск: буфер слишком велик");
        hud_->show(tooLargeText(), errorSeconds);
        return;
    }

    if (ax) {
        run.text = std::move(*ax);
        run.fromAx = true;
    } else if (stillFocused(run)) {
        keys_->selectAll();
        run.text = copyText(run, copyBoundSeconds).value_or(std::string());
        // Typing while the model works must not replace the whole message.
        if (stillFocused(run)) keys_->collapseToEnd();
    }
    const std::string& text = run.text;

    std::optional<std::string> reason = autoSkipReason(text, config_().minWords);
    if (!reason && token.isCancelled()) reason = "отмена";
    if (reason) {
        giveBack(run);
        if (token.isCancelled()) {
            log_("пропуск " + std::to_string(graphemeCount(text)) + " симв.: " + *reason);
            hud_->hide();
        } else {
            passEnter(run, "пропуск " + std::to_string(graphemeCount(text)) + " симв.: " + *reason);
        }
        return;
    }

    if (const int64_t length = graphemeCount(trim(text)); length > lengthLimit) {
        giveBack(run);
        passEnter(run, "пропуск: длинно " + std::to_string(length) + " симв.");
        hud_->show(tooLongText(), tooLongSeconds);
        return;
    }

    Outcome outcome = ask(text, token);
    switch (outcome.kind) {
        case Outcome::Kind::fixed:
            switch (pasteBack(run, outcome, "исправлено ")) {
                case Pasted::confirmed: hud_->show(autoFixedText(), fixedSeconds); break;
                case Pasted::unconfirmed: hud_->show(notConfirmedText(), errorSeconds); break;
                case Pasted::notPasted: break;
            }
            break;
        case Outcome::Kind::unchanged:
            giveBack(run);
            passEnter(run, "");
            hud_->show(unchangedText(), unchangedSeconds);
            break;
        case Outcome::Kind::failed:
        case Outcome::Kind::rejected:
            giveBack(run);
            // Before the message: an Enter pressed as soon as it shows sends the text.
            if (run.armApp) arm(*run.armApp);
            hud_->show(failureText(outcome), errorSeconds);
            break;
        case Outcome::Kind::cancelled:
            giveBack(run);
            hud_->hide();
            break;
    }
}

void Flow::runHotkey(Run run, const CancelToken& token, bool wholeFieldOK) {
    if (run.focus.terminal) {
        runTerminal(token);
        return;
    }
    if (plat_->focusEditable() == false) {
        hud_->show(selectTextText(), selectTextSeconds);
        return;
    }
    if (!takeSnapshot(run)) {
        hud_->show(tooLargeText(), errorSeconds);
        log_("хоткей без правки: буфер слишком велик");
        return;
    }
    const auto endQuietly = [&](const std::string& hud, double seconds) {
        giveBack(run);
        if (token.isCancelled()) {
            hud_->hide();
        } else {
            hud_->show(hud, seconds);
        }
    };
    if (!stillFocused(run)) {
        endQuietly(windowChangedText(), notPastedSeconds);
        return;
    }

    std::optional<std::string> text = copyText(run, copyBoundSeconds);
    if (isBlank(text)) {
        if (!wholeFieldOK) {
            endQuietly(selectTextText(), selectTextSeconds);
            return;
        }
        if (!stillFocused(run)) {
            endQuietly(windowChangedText(), notPastedSeconds);
            return;
        }
        keys_->selectAll();
        text = copyText(run, copyBoundSeconds);
        run.wholeField = true;
        if (stillFocused(run)) keys_->collapseToEnd();
    }
    if (isBlank(text) || token.isCancelled()) {
        endQuietly(noTextText(), noTextSeconds);
        return;
    }
    run.text = std::move(*text);

    Outcome outcome = ask(run.text, token);
    switch (outcome.kind) {
        case Outcome::Kind::fixed:
            switch (pasteBack(run, outcome, "хоткей ")) {
                case Pasted::confirmed: hud_->show(hotkeyFixedText(), fixedSeconds); break;
                case Pasted::unconfirmed: hud_->show(notConfirmedText(), errorSeconds); break;
                case Pasted::notPasted: break;
            }
            break;
        case Outcome::Kind::unchanged:
            giveBack(run);
            hud_->show(unchangedText(), unchangedSeconds);
            break;
        case Outcome::Kind::failed:
        case Outcome::Kind::rejected:
            giveBack(run);
            hud_->show(failureText(outcome), errorSeconds);
            break;
        case Outcome::Kind::cancelled:
            giveBack(run);
            hud_->hide();
            break;
    }
}

// A terminal gets no keys at all (Ctrl+C would stop its program): the selection comes from
// PRIMARY and the fix goes to the clipboard for the user to paste.
void Flow::runTerminal(const CancelToken& token) {
    std::optional<std::string> text = clip_->primaryString();
    if (isBlank(text)) {
        hud_->show(selectTextText(), selectTextSeconds);
        return;
    }
    Outcome outcome = ask(*text, token);
    switch (outcome.kind) {
        case Outcome::Kind::fixed:
            lateSaved_.reset();
            clip_->setString(outcome.text);
            hud_->show(terminalFixedText(), fixedSeconds);
            record_(*text, outcome.text, outcome.ms);
            log_(countChange("терминал ", *text, outcome.text));
            break;
        case Outcome::Kind::unchanged: hud_->show(unchangedText(), unchangedSeconds); break;
        case Outcome::Kind::failed:
        case Outcome::Kind::rejected: hud_->show(failureText(outcome), errorSeconds); break;
        case Outcome::Kind::cancelled: hud_->hide(); break;
    }
}

}  // namespace zanifa
