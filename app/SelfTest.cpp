/*
 * Runs the real Flow engine against simulated worlds and checks what it does to the text, the
 * clipboard, the HUD and the model calls. A typical scenario builds a Rig, presets the FakeWorld,
 * feeds keys through handleKey, waits with drain and then reads the world under its lock. Records
 * of finished edits gather in one list shared by the whole Suite, so some checks depend on the
 * order in which run calls the scenarios. Settings live in a temporary folder created before the
 * first check, and the forced language decides which HUD texts are expected.
 */
#include "SelfTest.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "AnswerGuard.h"
#include "FakeWorld.h"
#include "Flow.h"
#include "L10n.h"
#include "LLMError.h"
#include "Prefs.h"
#include "PromptPresets.h"
#include "SelfTestReport.h"
#include "Shortcut.h"
#include "Stats.h"
#include "TextRules.h"
#include "WordDiff.h"

namespace zanifa {
namespace {

constexpr int64_t keyA = 0;
constexpr int64_t keyS = 1;
constexpr int64_t keyD = 2;
constexpr int64_t keyC = 8;
constexpr int64_t keyR = 15;
constexpr int64_t keyTab = 48;
constexpr int64_t keyF5 = 96;
constexpr int64_t keyReturn = KeyCode::returnKey;
constexpr int64_t keyPadEnter = KeyCode::keypadEnter;
constexpr int64_t keyEsc = KeyCode::escape;

const std::string listed = "ru.keepcoder.Telegram";
// clipRestored looks for this value after a run, so it has to equal what the world's clipboard
// starts with.
const std::string clip = "ORIGINAL-CLIP";
// Three words, which matters where the word minimum is 4. The expected answer is the same text in
// capitals, so a second run over the result changes nothing.
const std::string text = "привет как дила";
const std::string textFixed = "ПРИВЕТ КАК ДИЛА";

constexpr Mods cmd = Mods::command();
constexpr Mods opt = Mods::option();
constexpr Mods ctl = Mods::control();
constexpr Mods shf = Mods::shift();
const Mods hotkey = Mods::of({cmd, opt});

struct Record {
    std::string before;
    std::string after;
    int64_t ms;
};

// The defaults let Enter start a rewrite from one word up and use the same combination as the
// hotkey constant, so a scenario sets only the fields it tests.
struct Setup {
    bool enabled = true;
    bool autoOn = true;
    int64_t minWords = 1;
    Trigger trigger = Trigger::enter;
    Shortcut shortcut{keyR, Mods::of({Mods::command(), Mods::option()})};
    bool paused = false;
};

// The world's keys, noting what the clipboard held whenever the engine pressed Ctrl+C.
class WatchedKeys : public KeySender {
public:
    explicit WatchedKeys(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}

    void selectAll() override { world_->selectAll(); }
    // The clipboard is noted before the copy can overwrite it. The lock covers only the note;
    // world_->copy() runs without it.
    void copy() override {
        {
            std::lock_guard<std::mutex> g(world_->lock);
            clipAtCopy.push_back(world_->pbString);
        }
        world_->copy();
    }
    void paste() override { world_->paste(); }
    void enter() override { world_->enter(); }
    void collapseToEnd() override { world_->collapseToEnd(); }

    std::vector<std::optional<std::string>> clipAtCopy;  // guarded by the world's lock

private:
    std::shared_ptr<FakeWorld> world_;
};

// One simulated world and the real engine on it.
struct Rig {
    std::shared_ptr<FakeWorld> world;
    std::shared_ptr<WatchedKeys> keys;
    std::unique_ptr<Flow> flow;

    // Without an app argument the key goes to the listed application; nullopt stands for no
    // application at all. The window is the world's current one, so the event and the world agree
    // on it.
    Verdict key(int64_t code, Mods mods = Mods(), std::optional<std::string> app = listed) {
        return flow->handleKey(code, mods, Focus{std::move(app), world->focus().window, false});
    }
    // This and passes() really send the key, so a check that calls them also moves the engine on:
    // swallowed(keyReturn) can start a run.
    bool swallowed(int64_t code, Mods mods = Mods(), std::optional<std::string> app = listed) {
        return key(code, mods, std::move(app)) == Verdict::swallow;
    }
    bool passes(int64_t code, Mods mods = Mods(), std::optional<std::string> app = listed) {
        return key(code, mods, std::move(app)) == Verdict::pass;
    }
    // A run goes on after handleKey has returned, so a scenario calls this before it reads the
    // outcome.
    void drain() { flow->drain(); }
    // Waits until the model call of a run has begun.
    bool awaitStarted() { return world->started.try_acquire_for(std::chrono::seconds(5)); }

    // Runs f under the world's lock. The plain auto return type hands back a copy, which stays
    // valid once the lock is gone. f must not call another helper built on this one, because
    // std::mutex is not recursive.
    template <typename F>
    auto with(F f) {
        std::lock_guard<std::mutex> g(world->lock);
        return f(*world);
    }
    void setField(const std::string& t) {
        with([&](FakeWorld& w) { w.field = t; });
    }
    bool clipRestored() {
        return with([](FakeWorld& w) { return w.pbString == clip; });
    }
    std::string field() {
        return with([](FakeWorld& w) { return w.field; });
    }
    std::vector<std::string> sent() {
        return with([](FakeWorld& w) { return w.sent; });
    }
    int64_t llmCalls() {
        return with([](FakeWorld& w) { return w.llmCalls; });
    }
    int64_t pasteCount() {
        return with([](FakeWorld& w) { return w.pasteCount; });
    }
    // Every Ctrl+C found the clipboard emptied first, so a copy that never comes cannot pass
    // the user's old clipboard off as the field's text.
    bool clearedBeforeEveryCopy() {
        return with([&](FakeWorld&) {
            for (const auto& c : keys->clipAtCopy) {
                // Only nullopt counts as cleared; a clipboard holding an empty string would fail
                // here.
                if (c) return false;
            }
            // A run that never copied fails as well, so the check cannot pass for lack of
            // evidence.
            return !keys->clipAtCopy.empty();
        });
    }
    // Empty when the HUD was never used. Hiding it is an entry too, "<hide>", which the Esc
    // scenario expects as the last one.
    std::string lastHUD() {
        return with([](FakeWorld& w) { return w.hudLog.empty() ? std::string() : w.hudLog.back(); });
    }
    bool hudShowed(const std::string& t) {
        return with([&](FakeWorld& w) {
            for (const auto& h : w.hudLog) {
                if (h == t) return true;
            }
            return false;
        });
    }
};

// Puts the diff on one line with a space between tokens, so that an expected result can be written
// as a plain string: deleted tokens stand in [- -], added ones in {+ +}.
std::string render(const std::string& before, const std::string& after) {
    std::string out;
    for (const DiffOp& op : diffWords(before, after)) {
        if (!out.empty()) out += ' ';
        switch (op.kind) {
            case DiffKind::same: out += op.token.text; break;
            case DiffKind::del: out += "[-" + op.token.text + "-]"; break;
            case DiffKind::add: out += "{+" + op.token.text + "+}"; break;
        }
    }
    return out;
}

// A settings folder of the run's own, so the suite never reads or writes the user's settings
// (two runs at once, a run killed midway, a read-only home) and passes the same everywhere.
class PrivateSettings {
public:
    PrivateSettings() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zanifa-selftest.XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so tmpl holds the real path
        // afterwards. On failure dir_ stays empty, the settings folder is not switched, and
        // ready() reports it.
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
        if (!dir_.empty()) Prefs::useFolder(dir_);
    }
    ~PrivateSettings() {
        // With an error_code a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    PrivateSettings(const PrivateSettings&) = delete;
    PrivateSettings& operator=(const PrivateSettings&) = delete;

    bool ready() const { return !dir_.empty(); }

private:
    std::string dir_;
};

class Suite {
public:
    explicit Suite(std::ostream& out) : report_(out) {}

    // The order matters. Russian is forced first because the HUD checks compare Russian texts, and
    // noChange counts the records left by enterRun and expiry. A new scenario that completes an
    // edit before noChange would alter that count.
    int run() {
        L10n::setForced(Lang::ru);
        cleaning();
        enterRun();
        expiry();
        noChange();
        withoutModel({{"пусто", ""}, {"пробелы", "   \n"}, {"коротко", "ок"}, {"команда", "/start something"}});
        modelError();
        escape();
        passingKeys();
        switchedOff();
        hotkeyRuns();
        wordMinimum();
        withoutModel({{"ссылка", "https://example.com/docs/page?lang=ru&id=42"},
                      {"ссылка www", "www.example.org"},
                      {"эмодзи", "🙂🙂🎉"},
                      {"эмодзи с пробелами", "🙂 🎉 👍 🔥 😀"}});
        moreEnter();
        shortcutTrigger();
        ownHotkey();
        shortcuts();
        wordDiff();
        promptsAndLanguage();
        answerGuarding();
        return report_.finish();
    }

private:
    bool check(const std::string& name, bool passed) { return report_.check(name, passed); }

    // One FakeWorld is passed for four of the engine's roles, while the keys go through
    // WatchedKeys around the same world. The configuration is captured by value, so it stays fixed
    // for the life of the rig.
    Rig make(const Setup& s = {}) {
        Rig rig;
        rig.world = std::make_shared<FakeWorld>();
        rig.keys = std::make_shared<WatchedKeys>(rig.world);
        FlowConfig cfg;
        cfg.enabled = s.enabled;
        cfg.autoOn = s.autoOn;
        cfg.apps = {listed};
        cfg.minWords = s.minWords;
        cfg.trigger = s.trigger;
        cfg.shortcut = s.shortcut;
        cfg.shortcutPaused = s.paused;
        // The callback holds its own shared pointers, so the list and its lock live as long as any
        // engine that may still report an edit.
        auto records = records_;
        auto recordsLock = recordsLock_;
        rig.flow = std::make_unique<Flow>(
            rig.world, rig.keys, rig.world, rig.world, rig.world, [cfg] { return cfg; }, [](const std::string&) {},
            [records, recordsLock](const std::string& before, const std::string& after, int64_t ms) {
                std::lock_guard<std::mutex> g(*recordsLock);
                records->push_back({before, after, ms});
            });
        return rig;
    }

    // A copy taken under the lock. The list covers all scenarios so far, not just the current rig.
    std::vector<Record> records() {
        std::lock_guard<std::mutex> g(*recordsLock_);
        return *records_;
    }

    // The second argument is the author's own text: enclosing quotes are stripped from the answer
    // unless the author used them too. The last case starts and ends with a quote, but they belong
    // to two separate quotations, so nothing may be cut.
    void cleaning() {
        check("clean: кавычки", cleanAnswer("«Привет, мир»", "привет мир") == "Привет, мир");
        check("clean: \"\"", cleanAnswer("\"Hello\"", "hello") == "Hello");
        check("clean: кавычки автора остаются", cleanAnswer("\"Hello\"", "\"Hello\"") == "\"Hello\"");
        check("clean: fence", cleanAnswer("```\nПривет\nмир\n```", "привет мир") == "Привет\nмир");
        check("clean: fence с языком", cleanAnswer("```text\nПривет\n```", "привет") == "Привет");
        check("clean: две цитаты внутри не трогаем", cleanAnswer("\"a\" и \"b\"", "a и b") == "\"a\" и \"b\"");
    }

    void enterRun() {
        Rig r = make();
        r.setField(text);
        check("rewrite: Enter проглочен", r.swallowed(keyReturn));
        r.drain();
        check("rewrite: текст заменён", r.field() == textFixed);
        check("rewrite: не отправлено", r.sent().empty());
        check("rewrite: буфер восстановлен", r.clipRestored());
        check("rewrite: буфер очищен перед копированием", r.clearedBeforeEveryCopy());
        check("rewrite: HUD", r.hudShowed("Правлю…") && r.lastHUD().rfind("Исправлено", 0) == 0);
        // A rewrite leaves one pass for Enter, with which the user sends the result. The A pressed
        // in between does not use it up, the first Enter does, and the second Enter is caught
        // again.
        check("send-through: другая клавиша не снимает", r.passes(keyA));
        check("send-through: Enter проходит", r.passes(keyReturn));
        check("send-through: одноразовый", r.swallowed(keyReturn));
        r.drain();
        // The second run meets text already in capitals, so its answer changes nothing: two model
        // calls, but still one record below.
        check("после send-through снова правит", r.llmCalls() == 2);
        auto recs = records();
        check("stats: правка записана (до/после)",
              recs.size() == 1 && recs[0].before == text && recs[0].after == textFixed);
    }

    void expiry() {
        Rig r = make();
        r.setField(text);
        r.swallowed(keyReturn);
        r.drain();
        // Moves the simulated clock one second past the 60 s life of the pass, so the test does
        // not have to wait. Enter must then be caught again.
        r.with([](FakeWorld& w) { w.clock += 61; });
        check("send-through: истёк через 60 с", r.swallowed(keyReturn));
        r.drain();
    }

    void noChange() {
        Rig r = make();
        r.setField("Привет, мир.");
        // The answer differs only by two trailing spaces, which must not count as an edit: the
        // message is sent and nothing is pasted.
        r.with([](FakeWorld& w) { w.transform = [](const std::string& t) { return LLMReply::answer(t + "  "); }; });
        r.swallowed(keyReturn);
        r.drain();
        check("no-change: отправлено", r.sent() == std::vector<std::string>{"Привет, мир."});
        check("no-change: HUD", r.lastHUD() == "Без правок");
        check("no-change: буфер", r.clipRestored() && r.pasteCount() == 0);
        // Two is the total so far, one record from enterRun and one from expiry; this run must not
        // add a third.
        check("stats: «без правок» не считается", records().size() == 2);
    }

    // Each pair holds a label for the report and a field text. The text has to go out exactly as
    // it was, even when it is empty or blank, with no model call.
    void withoutModel(const std::vector<std::pair<std::string, std::string>>& cases) {
        for (const auto& [label, t] : cases) {
            Rig r = make();
            r.setField(t);
            r.key(keyReturn);
            r.drain();
            check(label + ": отправлено без LLM",
                  r.sent() == std::vector<std::string>{t} && r.llmCalls() == 0 && r.clipRestored());
        }
    }

    void modelError() {
        Rig r = make();
        r.setField(text);
        r.with([](FakeWorld& w) { w.transform = [](const std::string&) { return LLMReply::failure(LLMError::http(401)); }; });
        r.swallowed(keyReturn);
        r.drain();
        check("error: не отправлено, текст цел", r.sent().empty() && r.field() == text);
        check("error: HUD", r.lastHUD() == "Неверный ключ API");
        check("error: буфер", r.clipRestored());
        // A failed run leaves a pass as well, so the message can still be sent uncorrected.
        check("error: следующий Enter проходит", r.passes(keyReturn));
    }

    void escape() {
        Rig r = make();
        r.setField(text);
        r.with([](FakeWorld& w) { w.waitForCancel = true; });
        r.swallowed(keyReturn);
        // Enter and Esc must arrive while the model call is in flight, otherwise neither waiting
        // nor cancelling would be tested. If the call has not begun within 5 s, the next check
        // fails without sending its Enter.
        bool started = r.awaitStarted();
        check("Esc: Enter в ожидании глотается", started && r.swallowed(keyReturn));
        check("Esc: перехвачен", r.swallowed(keyEsc));
        r.drain();
        // Without the cancel the model would wait out its time and end in "Таймаут".
        check("Esc: текст цел, не отправлено",
              r.field() == text && r.sent().empty() && r.pasteCount() == 0 && r.lastHUD() == "<hide>" &&
                  !r.hudShowed("Таймаут"));
        check("Esc: буфер восстановлен", r.clipRestored());
        check("Esc: в простое проходит", r.passes(keyEsc));
        // Unlike a failure, a cancelled run leaves no pass, so this Enter starts a new rewrite.
        check("Esc: следующий Enter снова правит", r.swallowed(keyReturn));
        r.drain();

        // A model that answers although Esc came while it worked.
        Rig late = make();
        late.setField(text);
        // The hook is stored in the world and takes a plain pointer to the engine. It stays valid
        // because drain ends the run before late is destroyed.
        Flow* flow = late.flow.get();
        late.with([flow](FakeWorld& w) {
            w.duringModel = [flow](FakeWorld& world) {
                flow->handleKey(keyEsc, Mods(), Focus{listed, world.focus().window, false});
            };
        });
        // Earlier scenarios have already filled the list, so the check compares with the count
        // before this run.
        const size_t recorded = records().size();
        late.swallowed(keyReturn);
        late.drain();
        check("Esc: ответ после отмены отброшен",
              late.llmCalls() == 1 && late.field() == text && late.pasteCount() == 0 && late.sent().empty() &&
                  late.clipRestored() && records().size() == recorded);
    }

    void passingKeys() {
        Rig r = make();
        r.setField(text);
        check("чужое приложение: pass", r.passes(keyReturn, Mods(), "com.apple.Safari"));
        check("нет приложения: pass", r.passes(keyReturn, Mods(), std::nullopt));
        check("Shift+Enter: pass", r.passes(keyReturn, shf));
        check("Cmd+Enter: pass", r.passes(keyReturn, cmd));
        check("Opt+Enter: pass", r.passes(keyReturn, opt));
        check("keypad Enter тоже ловится", r.swallowed(keyPadEnter));
        r.drain();
        // The single call belongs to the keypad Enter; a higher count would mean that a passed key
        // had started a run too.
        check("без вызовов LLM на pass", r.llmCalls() == 1);
    }

    void switchedOff() {
        {
            Setup s;
            s.enabled = false;
            Rig r = make(s);
            r.setField(text);
            check("выключено: pass", r.passes(keyReturn));
            // The hotkey is otherwise swallowed in unlisted applications as well, so the name "x"
            // is not what lets it pass.
            check("выключено: хоткей pass", r.passes(keyR, hotkey, "x"));
        }
        {
            Setup s;
            // This turns off the Enter path alone: hotkeyRuns begins with the same setting and
            // still expects a rewrite.
            s.autoOn = false;
            Rig r = make(s);
            r.setField(text);
            check("авто выкл: pass", r.passes(keyReturn));
        }
        {
            Rig r = make();
            r.setField(text);
            // Secure input outranks both triggers, although the engine is enabled and Enter goes
            // to the listed application.
            r.with([](FakeWorld& w) { w.secure = true; });
            check("secure input: pass", r.passes(keyReturn));
            check("secure input: хоткей pass", r.passes(keyR, hotkey, "x"));
        }
    }

    void hotkeyRuns() {
        {
            Setup s;
            s.autoOn = false;
            Rig r = make(s);
            r.with([](FakeWorld& w) {
                // Only the selected middle may change; "один" and "два" around it must survive,
                // and the application need not be listed.
                w.field = "один привет как дила два";
                w.selection = "привет как дила";
            });
            check("hotkey: swallow", r.swallowed(keyR, hotkey, "com.apple.Notes"));
            r.drain();
            check("hotkey: выделение заменено", r.field() == "один ПРИВЕТ КАК ДИЛА два" && r.sent().empty());
            check("hotkey: буфер", r.clipRestored());
            // Modifiers have to match exactly, so an added Shift makes this a different
            // combination.
            check("hotkey: ⌥⌘⇧R не наш", r.passes(keyR, Mods::of({cmd, opt, shf}), "x"));
        }
        {
            Rig r = make();
            r.setField(text);
            r.key(keyR, hotkey);
            r.drain();
            // With nothing selected in a listed application the whole field is rewritten, and the
            // result stays in the field unsent.
            check("hotkey: без выделения правит всё", r.field() == textFixed && r.sent().empty());
        }
        {
            Rig r = make();
            r.setField(text);
            r.with([](FakeWorld& w) { w.transform = [](const std::string&) { return LLMReply::failure(LLMError::timeout()); }; });
            r.key(keyR, hotkey);
            r.drain();
            check("hotkey error: текст цел, HUD", r.field() == text && r.lastHUD() == "Таймаут" && r.clipRestored());
        }
        {
            Rig r = make();
            r.setField("");
            r.key(keyR, hotkey);
            r.drain();
            // The hotkey answers an empty field with a HUD note, whereas Enter on an empty field
            // sends it.
            check("hotkey пусто: HUD, без LLM", r.lastHUD() == "Нет текста" && r.llmCalls() == 0 && r.clipRestored());
        }
        {
            Rig r = make();
            r.setField(text);
            r.key(keyR, hotkey, "com.apple.Notes");
            r.drain();
            // Taking the whole field is reserved for listed applications; elsewhere the hotkey
            // needs a selection, and without one the model is not called.
            check("hotkey: чужое приложение без выделения — не трогает",
                  r.llmCalls() == 0 && r.field() == text && r.lastHUD() == "Выделите текст" && r.clipRestored());
        }
    }

    void wordMinimum() {
        Setup four;
        four.minWords = 4;
        {
            Rig r = make(four);
            r.setField(text);
            check("minWords: Enter проглочен", r.swallowed(keyReturn));
            r.drain();
            // The user's Enter was swallowed, so the message goes out only because the engine
            // presses Enter itself. Three words are one short of the minimum, and nothing is
            // pasted.
            check("minWords: 3 слова < 4 — отправлено без LLM",
                  r.sent() == std::vector<std::string>{text} && r.llmCalls() == 0 && r.clipRestored() &&
                      r.pasteCount() == 0);
        }
        {
            Rig r = make(four);
            r.setField("привет как дела друг");
            r.key(keyReturn);
            r.drain();
            check("minWords: 4 слова — правит",
                  r.llmCalls() == 1 && r.field() == "ПРИВЕТ КАК ДЕЛА ДРУГ" && r.sent().empty());
        }
        {
            Rig r = make(four);
            r.setField(text);
            r.key(keyR, hotkey);
            r.drain();
            // The minimum applies to Enter; the same three words are rewritten when the hotkey
            // asks for it.
            check("minWords: хоткей игнорирует лимит", r.llmCalls() == 1 && r.field() == textFixed && r.sent().empty());
        }
        {
            Rig r = make(four);
            // Three words count here, "привет", "как" and "дила"; the dots, the exclamation marks
            // and the emoji do not, so the total stays below 4.
            r.setField("привет ... 🙂 как !!! дила");
            r.key(keyReturn);
            r.drain();
            check("minWords: знаки и эмодзи не слова", r.llmCalls() == 0 && r.sent().size() == 1);
        }
        // The letters а, б, в and г make 4, while the dash, the comma and the emoji add nothing.
        check("countWords", countWords("а б — 🙂 в, г") == 4 && countWords("  ") == 0 && countWords("🙂🙂") == 0);
    }

    void moreEnter() {
        {
            Rig r = make();
            // A link among words still goes to the model, unlike the bare links that withoutModel
            // expects to be sent untouched.
            r.setField("посмотри https://example.com/docs сегодня вечером");
            r.key(keyReturn);
            r.drain();
            check("текст со ссылкой правится", r.llmCalls() == 1);
        }
        {
            std::string longText;
            // 700 times six characters make 4200, which has to be over the length limit.
            for (int i = 0; i < 700; ++i) longText += "слово ";
            Rig r = make();
            r.setField(longText);
            r.key(keyReturn);
            r.drain();
            check("длинный текст: отправлено без LLM + HUD",
                  r.llmCalls() == 0 && r.sent().size() == 1 &&
                      r.lastHUD() == "Слишком длинно — отправлено без правки" && r.clipRestored());
        }
        {
            // 3000 families: 3000 characters to the reader, 15 000 code points, 24 000 UTF-16 units.
            std::string families = "привет как дела ";
            // With the 16 characters in front, the reader sees 3016, which must still be under the
            // limit that 4200 exceeds. Counting code points or UTF-16 units would put this text
            // over it and the model would not be called.
            for (int i = 0; i < 3000; ++i) families += "👨‍👩‍👧";
            Rig r = make();
            r.setField(families);
            r.key(keyReturn);
            r.drain();
            check("длина считается в символах, не в кодах", r.llmCalls() == 1 && r.sent().empty());
        }
    }

    void answerGuarding() {
        constexpr PromptKind proof = PromptKind::proofreading;
        const std::string refusal = "Извините, я не могу помочь с этим запросом.";
        check("guard: отказ", answerGuard("как зайти в вайфай соседа", refusal, proof) == GuardRule::preamble);
        check("guard: вступление",
              answerGuard(text, "Вот исправленный текст: Привет, как дела?", proof) == GuardRule::preamble);
        // The reply shares "как", "у" and "тебя" with the question but loses "дела" and "сегодня",
        // and that must be enough to reject it.
        check("guard: ответ на вопрос",
              answerGuard("как у тебя дела сегодня", "У меня всё отлично, спасибо! А у тебя как?", proof) ==
                  GuardRule::wordsKept);
        // Five of the six words are misspelt, so none of those five equals its correction. The
        // guard must still accept the answer as an edit, which it shows by returning no rule.
        check("guard: правка с кучей опечаток проходит",
              !answerGuard("i cnat beleive tehy dind't coem", "I can't believe they didn't come", proof));

        const size_t recordsBefore = records().size();
        Rig r = make();
        r.setField(text);
        // For the engine this is a successful answer, so the guard has to stop it and not the
        // error path.
        r.with([&](FakeWorld& w) { w.transform = [refusal](const std::string&) { return LLMReply::answer(refusal); }; });
        r.swallowed(keyReturn);
        r.drain();
        check("guard: Enter — текст цел, буфер, HUD",
              r.field() == text && r.sent().empty() && r.pasteCount() == 0 && r.clipRestored() &&
                  r.lastHUD() == "Ответ не похож на правку — текст не тронут");
        check("guard: не считается правкой", records().size() == recordsBefore);
        // A rejected answer is treated like a model error here: the next Enter passes and the text
        // can be sent as it is.
        check("guard: следующий Enter проходит", r.passes(keyReturn));
    }

    // With this trigger Enter belongs to the application before, during and after a rewrite, and
    // only the combination starts one.
    void shortcutTrigger() {
        Setup s;
        s.trigger = Trigger::shortcut;
        {
            Rig r = make(s);
            r.setField(text);
            check("shortcut-режим: Enter проходит", r.passes(keyReturn));
            check("shortcut-режим: keypad Enter проходит", r.passes(keyPadEnter));
            check("shortcut-режим: сочетание глотается", r.swallowed(keyR, hotkey));
            r.drain();
            check("shortcut-режим: правит на месте, не отправляет",
                  r.field() == textFixed && r.sent().empty() && r.llmCalls() == 1);
            check("shortcut-режим: после правки Enter проходит", r.passes(keyReturn));
        }
        {
            Rig r = make(s);
            r.setField(text);
            r.with([](FakeWorld& w) { w.waitForCancel = true; });
            r.key(keyR, hotkey);
            bool started = r.awaitStarted();
            // With the Enter trigger the same key is swallowed while the model works, as the Esc
            // scenario checks.
            check("shortcut-режим: Enter во время правки проходит", started && r.passes(keyReturn));
            // Ends the waiting model call; without it drain would last until the model's time ran
            // out.
            r.key(keyEsc);
            r.drain();
        }
    }

    void ownHotkey() {
        Setup s;
        s.shortcut = Shortcut{keyS, Mods::of({ctl, shf})};
        {
            Rig r = make(s);
            r.setField(text);
            // A custom shortcut replaces the default combination instead of joining it. The near
            // misses that follow differ in one modifier or in the key and must not start a run, so
            // the engine is still idle when the right combination comes.
            check("свой хоткей: старый ⌥⌘R не наш", r.passes(keyR, hotkey));
            check("свой хоткей: лишний модификатор не подходит", r.passes(keyS, Mods::of({ctl, shf, cmd})));
            check("свой хоткей: нехватка модификатора не подходит", r.passes(keyS, ctl));
            check("свой хоткей: другая клавиша не подходит", r.passes(keyD, Mods::of({ctl, shf})));
            check("свой хоткей: срабатывает", r.swallowed(keyS, Mods::of({ctl, shf})));
            r.drain();
            check("свой хоткей: правит", r.field() == textFixed && r.sent().empty());
        }
        {
            Setup f5;
            f5.shortcut = Shortcut{keyF5, Mods()};
            Rig r = make(f5);
            r.setField(text);
            check("F5 без модификаторов", r.swallowed(keyF5));
            r.drain();
        }
        {
            Setup paused;
            // Everything else is at its defaults, under which this combination would be swallowed,
            // so the pause alone makes it pass.
            paused.paused = true;
            Rig r = make(paused);
            r.setField(text);
            check("запись сочетания: хоткей на паузе", r.passes(keyR, hotkey));
        }
    }

    void shortcuts() {
        // The names follow a PC keyboard: command is shown as Ctrl, option as Alt and control as
        // Super. The order is set by display and not by the list, so {ctl, shf} comes out as
        // Shift+Super.
        check("Shortcut.display", Shortcut{keyR, hotkey}.display() == "Ctrl+Alt+R" &&
                                      Shortcut{keyS, Mods::of({ctl, shf})}.display() == "Shift+Super+S" &&
                                      Shortcut{keyF5, Mods()}.display() == "F5");
        check("валидация: ⌘C занято", Shortcut::problem(keyC, cmd).has_value());
        check("валидация: ⌘Tab занято", Shortcut::problem(keyTab, cmd).has_value());
        // R alone or with Shift is ordinary typing and is refused, while a function key may stand
        // without modifiers. A result with a value means refused, an empty one means allowed.
        check("валидация: Shift один нельзя", Shortcut::problem(keyR, shf).has_value());
        check("валидация: без модификаторов нельзя", Shortcut::problem(keyR, Mods()).has_value());
        check("валидация: F-клавиша можно", !Shortcut::problem(keyF5, Mods()).has_value());
        check("валидация: ⌥⌘R можно", !Shortcut::problem(keyR, hotkey).has_value());
    }

    void wordDiff() {
        check("diff: одинаковые", render("а б", "а б") == "а б");
        check("diff: замена слова", render("привет дила", "привет дела") == "привет [-дила-] {+дела+}");
        // The comma is a token of its own, so adding it leaves "привет" unchanged; the space
        // before it comes from render.
        check("diff: знаки препинания", render("привет как", "привет, как") == "привет {+,+} как");
        check("diff: пустой источник", render("", "а") == "{+а+}");
    }

    void promptsAndLanguage() {

        auto inLang = [](Lang l) { L10n::setForced(l); };
        // Writes past Prefs::setPrompt, which drops a default instead of storing it, so that a
        // stored default can be tested at all.
        auto storeRaw = [](const std::string& v) { Prefs::set("prompt", v); };

        inLang(Lang::ru);
        // Nothing has been stored yet, so the default shows through; this relies on the fresh
        // settings folder.
        check("l10n: ru — русский дефолт", Prefs::prompt() == defaultPromptRu() && defaultPrompt() == defaultPromptRu());
        inLang(Lang::en);
        check("l10n: en — английский дефолт", Prefs::prompt() == defaultPromptEn() && defaultPrompt() == defaultPromptEn());
        check("l10n: в английском дефолте тот же язык ответа",
              defaultPromptEn().rfind("You are a proofreader.", 0) == 0 &&
                  defaultPromptEn().find("same language") != std::string::npos);
        check("l10n: в русском дефолте тот же язык ответа", defaultPromptRu().find("на том же языке") != std::string::npos);

        // A stored text equal to a known default is not taken for the user's own, so reading it
        // gives the default of the current language. The older default text below is recognised in
        // the same way.
        storeRaw(defaultPromptRu());
        inLang(Lang::en);
        check("l10n: сохранённый русский дефолт в en -> английский", Prefs::prompt() == defaultPromptEn());
        storeRaw(russianDefaultV010());
        check("l10n: дефолт 0.1.0 в en -> английский", Prefs::prompt() == defaultPromptEn());
        inLang(Lang::ru);
        storeRaw(defaultPromptEn());
        check("l10n: сохранённый английский дефолт в ru -> русский", Prefs::prompt() == defaultPromptRu());
        storeRaw("Мой свой промпт");
        inLang(Lang::en);
        check("l10n: свой промпт не трогаем", Prefs::prompt() == "Мой свой промпт");
        // Saving a default removes the stored entry, so the prompt follows the language again.
        Prefs::setPrompt(defaultPromptRu());
        check("l10n: запись дефолта сбрасывает флаг", !Prefs::contains("prompt"));

        inLang(Lang::ru);
        const auto ru = promptPresets();
        inLang(Lang::en);
        const auto en = promptPresets();
        // Returns a pointer into the list it was given, so ru and en must stay alive and unchanged
        // while it is used; an unknown id gives nullptr.
        auto byId = [](const std::vector<PromptPreset>& list, const std::string& id) -> const PromptPreset* {
            for (const auto& p : list) {
                if (p.id == id) return &p;
            }
            return nullptr;
        };
        const PromptPreset* enSlang = byId(en, "slang");
        const PromptPreset* ruSlang = byId(ru, "slang");
        check("l10n: en-шаблон узнаётся по русскому тексту", enSlang && ruSlang && enSlang->matches(ruSlang->text));
        // The sizes are checked first, so en[i] stays in range, and the loop stops at the first
        // pair that shares a title or a text.
        bool allDiffer = ru.size() == 6 && en.size() == 6;
        for (size_t i = 0; allDiffer && i < ru.size(); ++i) {
            allDiffer = ru[i].title != en[i].title && ru[i].text != en[i].text;
        }
        check("l10n: все шаблоны в обоих языках", allDiffer);

        inLang(Lang::en);
        check("l10n: HUD по-английски", LLMError::timeout().hud() == "Timeout");
        inLang(Lang::ru);
        check("l10n: HUD по-русски", LLMError::timeout().hud() == "Таймаут");
        // Russian needs three forms: 1 and 21 take "правка", 3 takes "правки", and 14 takes
        // "правок" although it ends in 4.
        check("l10n: plural ru", pluralEdits(1) == "1 правка" && pluralEdits(3) == "3 правки" &&
                                     pluralEdits(14) == "14 правок" && pluralEdits(21) == "21 правка");
        inLang(Lang::en);
        check("l10n: plural en", pluralEdits(1) == "1 edit" && pluralEdits(14) == "14 edits");

        // answerGuarding runs next and compares a Russian HUD text, so the language has to be put
        // back.
        L10n::setForced(Lang::ru);
    }

    SelfTestReport report_;
    std::shared_ptr<std::vector<Record>> records_ = std::make_shared<std::vector<Record>>();
    std::shared_ptr<std::mutex> recordsLock_ = std::make_shared<std::mutex>();
};

}  // namespace

int runSelfTest() {
    // Declared before the suite, so the folder exists for every check and is removed after the
    // suite is gone. Without it nothing runs, because the prompt checks write settings.
    PrivateSettings settings;
    if (!settings.ready()) {
        std::cout << "FAIL не создать временную папку настроек\n";
        return 1;
    }
    Suite suite(std::cout);
    return suite.run();
}

}  // namespace zanifa
