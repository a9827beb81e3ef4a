#include "Flow.h"

#include <cmath>
#include <utility>

#include "L10n.h"
#include "TextRules.h"

namespace zanifa {
namespace {

constexpr double hotkeySettleSeconds = 0.12;
constexpr double copyPollSeconds = 0.01;
constexpr int copyPollCount = 30;
constexpr double pasteSettleSeconds = 0.3;
constexpr int64_t lengthLimit = 4000;

constexpr double fixedSeconds = 3;
constexpr double unchangedSeconds = 1;
constexpr double tooLongSeconds = 3;
constexpr double selectTextSeconds = 2;
constexpr double noTextSeconds = 2;
constexpr double errorSeconds = 3;

bool isEnter(int64_t code) { return code == KeyCode::returnKey || code == KeyCode::keypadEnter; }

bool hotkeyMatches(const FlowConfig& cfg, int64_t code, Mods mods) {
    return !cfg.shortcutPaused && code == cfg.shortcut.keyCode && mods == cfg.shortcut.mods;
}

std::string fixingText() { return L10n::pick("Fixing…", "Правлю…"); }
std::string autoFixedText() {
    return L10n::pick("Fixed · Enter to send · Ctrl+Z to undo", "Исправлено · Enter — отправить · Ctrl+Z — вернуть");
}
std::string hotkeyFixedText() { return L10n::pick("Fixed · Ctrl+Z to undo", "Исправлено · Ctrl+Z — вернуть"); }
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

std::string countChange(const char* head, int64_t before, int64_t after) {
    return head + std::to_string(before) + " -> " + std::to_string(after) + " симв.";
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
}

Flow::~Flow() {
    // A run waiting for the model would hold up quitting until the request times out; cancelled,
    // it gives the clipboard back and ends within a polling slice.
    std::lock_guard<std::mutex> g(lock_);
    if (token_) token_->cancel();
}

Verdict Flow::handleKey(int64_t code, Mods mods, const Focus& focus) {
    const std::optional<std::string>& app = focus.app;
    if (plat_->secureInput()) return Verdict::pass;

    bool busy;
    CancelTokenPtr token;
    {
        std::lock_guard<std::mutex> g(lock_);
        busy = busy_;
        if (busy) token = token_;
    }

    if (busy) {
        if (code == KeyCode::escape && mods.empty()) {
            if (token) token->cancel();
            return Verdict::swallow;
        }
        const FlowConfig cfg = config_();
        if (isEnter(code) && cfg.trigger == Trigger::enter) return Verdict::swallow;
        return hotkeyMatches(cfg, code, mods) ? Verdict::swallow : Verdict::pass;
    }

    const FlowConfig cfg = config_();
    if (!cfg.enabled) return Verdict::pass;

    if (hotkeyMatches(cfg, code, mods)) {
        const bool wholeFieldOK = app && cfg.apps.find(*app) != cfg.apps.end();
        start([this, wholeFieldOK](const CancelTokenPtr& t) { runHotkey(*t, wholeFieldOK); });
        return Verdict::swallow;
    }

    if (cfg.trigger != Trigger::enter) return Verdict::pass;
    if (!isEnter(code) || !mods.empty() || !cfg.autoOn || !app) return Verdict::pass;
    if (cfg.apps.find(*app) == cfg.apps.end()) return Verdict::pass;

    {
        std::lock_guard<std::mutex> g(lock_);
        if (armedApp_ && *armedApp_ == *app && plat_->now() < armedUntil_) {
            armedApp_.reset();
            return Verdict::pass;
        }
    }

    start([this, target = *app](const CancelTokenPtr& t) { runAuto(target, *t); });
    return Verdict::swallow;
}

void Flow::drain() { queue_.drain(); }

void Flow::arm(const std::string& app) {
    std::lock_guard<std::mutex> g(lock_);
    armedApp_ = app;
    armedUntil_ = plat_->now() + armSeconds_;
}

void Flow::start(std::function<void(const CancelTokenPtr&)> body) {
    auto token = std::make_shared<CancelToken>();
    {
        std::lock_guard<std::mutex> g(lock_);
        busy_ = true;
        token_ = token;
    }
    queue_.async([this, body = std::move(body), token] {
        body(token);
        std::lock_guard<std::mutex> g(lock_);
        // A run started behind this one owns the state now; ending it is that run's business.
        if (token_ == token) {
            busy_ = false;
            token_.reset();
        }
    });
}

bool Flow::isBusy() const {
    std::lock_guard<std::mutex> g(lock_);
    return busy_;
}

std::optional<std::string> Flow::copyText() {
    clip_->clear();
    const int64_t before = clip_->changeCount();
    keys_->copy();
    for (int i = 0; i < copyPollCount; ++i) {
        if (clip_->changeCount() != before) {
            std::optional<std::string> text = clip_->string();
            // Ours again, so the restore may put the user's contents back.
            clip_->clear();
            return text;
        }
        plat_->sleep(copyPollSeconds);
    }
    return std::nullopt;
}

Flow::Outcome Flow::ask(const std::string& text, const CancelToken& token) {
    hud_->show(fixingText(), std::nullopt);
    const double t0 = plat_->now();
    LLMReply reply = llm_->rewrite(text, token);
    const double t1 = plat_->now();
    const auto ms = static_cast<int64_t>(std::trunc((t1 - t0) * 1000));
    log_("llm " + std::to_string(graphemeCount(text)) + " симв., " + std::to_string(ms) + " мс");

    Outcome out;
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
    if (record_) record_(text, cleaned, ms);
    out.kind = Outcome::Kind::fixed;
    out.text = std::move(cleaned);
    return out;
}

void Flow::runAuto(const std::string& app, const CancelToken& token) {
    const std::any saved = clip_->save().value_or(std::any());

    std::string text;
    if (auto ax = plat_->axText(); !isBlank(ax)) {
        text = std::move(*ax);
    } else {
        keys_->selectAll();
        text = copyText().value_or(std::string());
    }
    const std::string trimmed = trim(text);

    std::optional<std::string> reason = autoSkipReason(text, config_().minWords);
    if (!reason && token.isCancelled()) reason = "отмена";
    if (reason) {
        clip_->restore(saved);
        if (token.isCancelled()) {
            hud_->hide();
        } else {
            keys_->enter();
        }
        log_("пропуск " + std::to_string(graphemeCount(text)) + " симв.: " + *reason);
        return;
    }

    if (const int64_t length = graphemeCount(trimmed); length > lengthLimit) {
        clip_->restore(saved);
        keys_->enter();
        hud_->show(tooLongText(), tooLongSeconds);
        log_("пропуск: длинно " + std::to_string(length) + " симв.");
        return;
    }

    Outcome outcome = ask(text, token);
    switch (outcome.kind) {
        case Outcome::Kind::fixed:
            clip_->setString(outcome.text);
            keys_->selectAll();
            keys_->paste();
            plat_->sleep(pasteSettleSeconds);
            clip_->restore(saved);
            hud_->show(autoFixedText(), fixedSeconds);
            arm(app);
            log_(countChange("исправлено ", graphemeCount(text), graphemeCount(outcome.text)));
            break;
        case Outcome::Kind::unchanged:
            clip_->restore(saved);
            keys_->enter();
            hud_->show(unchangedText(), unchangedSeconds);
            break;
        case Outcome::Kind::failed:
        case Outcome::Kind::rejected:
            clip_->restore(saved);
            hud_->show(failureText(outcome), errorSeconds);
            arm(app);
            break;
        case Outcome::Kind::cancelled:
            clip_->restore(saved);
            hud_->hide();
            break;
    }
}

void Flow::runHotkey(const CancelToken& token, bool wholeFieldOK) {
    plat_->sleep(hotkeySettleSeconds);
    const std::any saved = clip_->save().value_or(std::any());
    std::optional<std::string> text = copyText();

    if (isBlank(text)) {
        if (!wholeFieldOK) {
            clip_->restore(saved);
            if (token.isCancelled()) {
                hud_->hide();
            } else {
                hud_->show(selectTextText(), selectTextSeconds);
            }
            return;
        }
        keys_->selectAll();
        text = copyText();
    }
    if (isBlank(text) || token.isCancelled()) {
        clip_->restore(saved);
        if (token.isCancelled()) {
            hud_->hide();
        } else {
            hud_->show(noTextText(), noTextSeconds);
        }
        return;
    }

    Outcome outcome = ask(*text, token);
    switch (outcome.kind) {
        case Outcome::Kind::fixed:
            clip_->setString(outcome.text);
            keys_->paste();
            plat_->sleep(pasteSettleSeconds);
            clip_->restore(saved);
            hud_->show(hotkeyFixedText(), fixedSeconds);
            log_(countChange("хоткей ", graphemeCount(*text), graphemeCount(outcome.text)));
            break;
        case Outcome::Kind::unchanged:
            clip_->restore(saved);
            hud_->show(unchangedText(), unchangedSeconds);
            break;
        case Outcome::Kind::failed:
        case Outcome::Kind::rejected:
            clip_->restore(saved);
            hud_->show(failureText(outcome), errorSeconds);
            break;
        case Outcome::Kind::cancelled:
            clip_->restore(saved);
            hud_->hide();
            break;
    }
}

}  // namespace zanifa
