/*
 * Ties the KWin pieces (global shortcuts, a focus script, fake input, data control, a layer-shell
 * HUD) into one desktop backend around a shared Core. Focus reports arrive on the bus thread, are
 * stored, and wake a holder thread, which asks the engine which keys to hold and makes the
 * registered shortcuts match. A shortcut that fires goes through the relay to the engine, which
 * decides whether to swallow it. create() opens the connections and clears leftovers; install()
 * must succeed before anything is held or typed; the destructor undoes it in a fixed order. A
 * guardian process is told when a decision hangs, and the keys are held again after it has let
 * them go.
 */
#include "KWinBackend.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QRect>

#include "DataControlClipboard.h"
#include "DesktopEntries.h"
#include "Flow.h"
#include "FocusTracker.h"
#include "GuardLink.h"
#include "GuardProcess.h"
#include "KWinBus.h"
#include "KWinFakeInput.h"
#include "KWinFocusScript.h"
#include "KWinHold.h"
#include "KWinKeyRelay.h"
#include "KWinShortcuts.h"
#include "L10n.h"
#include "LayerHUD.h"
#include "SystemPlatform.h"
#include "WaylandConnection.h"

namespace zanifa {
namespace {

// A decision that takes longer than this counts as stuck: the guardian is not answered.
constexpr double stuckSeconds = 0.3;

// Compares whole names, so a shortcut name that carries anything beside the key does not count.
// The answer separates a refusal that means grabsRefused from one that is merely logged or
// concerns the hotkey.
bool isEnterOrEscape(const std::string& key) { return key == "Return" || key == "KP_Enter" || key == "Escape"; }

}  // namespace

// State shared by the bus thread, the holder thread, the guardian link and the callers. keysMutex
// guards the objects that send and hold keys, stateMutex the texts and observers, focusMutex the
// focus, holdMutex the holder's counters and key sets. The guardian's callback takes holdMutex
// while it has keysMutex, so the reverse nesting would risk a deadlock.
struct KWinBackend::Core {
    Options options;
    std::shared_ptr<WaylandConnection> connection;
    std::unique_ptr<KWinBus> bus;
    std::shared_ptr<DataControlClipboard> clipboard;
    std::shared_ptr<DesktopEntries> entries = DesktopEntries::shared();

    // Made by install(); the keys seam reads them on the engine's queue.
    std::mutex keysMutex;
    std::unique_ptr<KWinFakeInput> fake;
    std::unique_ptr<KWinShortcuts> shortcuts;
    std::unique_ptr<KWinKeyRelay> relay;
    std::unique_ptr<KWinFocusScript> script;
    Engine engine;

    // Atomic so that status() and the early return in install() need no lock; the text that goes
    // with it is under stateMutex.
    std::atomic<Status> status{Status::notInstalled};
    mutable std::mutex stateMutex;
    std::string why;              // while unavailable
    std::string lastLogged;
    // Whether the hotkey was refused at the last pass that wanted one. Passes without a hotkey,
    // such as those while paused, leave it as it was.
    std::atomic<bool> taken{false};
    std::vector<std::string> refusedKeys;  // Enter or Esc keys another program holds
    std::function<void(bool)> takenObserver;  // also told when Enter or Esc is refused or given
    std::function<void(const Focus&)> focusObserver;

    // Covers the four values below, so that a reader gets the app, process and rectangles of one
    // and the same report.
    mutable std::mutex focusMutex;
    Focus focus;
    int focusPid = -1;
    QRect window, output;  // of the focused window, as KWin reported them

    // The holder thread keeps the shortcuts equal to the engine's answer.
    mutable std::mutex holdMutex;
    std::condition_variable holdWake, holdDone;
    // A request counter and the request last carried out. They differ while work is pending: asked
    // 7 and applied 5 wake the holder, which handles both requests in one pass and sets applied to
    // 7.
    uint64_t asked = 0, applied = 0;
    bool stopping = false;
    // While true the holder uses an empty hold instead of asking the engine, so focus changes
    // still wake it but no key is taken.
    bool paused = false;
    // Entries are added and not removed, so a press reported after its key was dropped can still
    // be turned into a key code and modifiers.
    std::map<std::string, kwinkeys::Press> presses;  // every shortcut name ever held
    std::set<std::string> held;
    std::set<std::string> refusedBefore;  // holder thread only
    std::thread holder;
    // Set once install() is done; presses before that pass.
    std::atomic<KWinKeyRelay*> pressRelay{nullptr};
    // Written around each decision on the thread that delivers the shortcut and read by the
    // guardian link, hence atomic rather than locked.
    std::atomic<double> decidingSince{0};  // steady seconds; 0 while no key is decided
    std::atomic<bool> holdWhenDecided{false};  // the guardian let go while a decision hung
    std::string busAddress;                // for the guardian; empty: the session's
    std::unique_ptr<GuardProcess> guard;
    std::unique_ptr<GuardLink> guardLink;

    void log(const std::string& line) {
        if (options.log) options.log("kwin: " + line);
    }

    void setUnavailable(const std::string& reason) {
        status = Status::unavailable;
        // The log callback runs with this lock held, so it must not call reason() or set an
        // observer. Comparing with lastLogged keeps repeated failed installs from logging the same
        // reason again and again.
        std::lock_guard lock(stateMutex);
        why = reason;
        if (reason != lastLogged) log(reason);
        lastLogged = reason;
    }

    Focus currentFocus() const {
        std::lock_guard lock(focusMutex);
        return focus;
    }

    // Costs no more than a counter step, so any thread may call it; the engine is asked later on
    // the holder thread. settle() waits for the result.
    void ask() {
        std::lock_guard lock(holdMutex);
        ++asked;
        holdWake.notify_all();
    }

    // Bus thread.
    void onActivated(const KWinWindow& w) {
        WindowIdentity identity;
        identity.kdeDesktopFile = w.desktopFileName;
        identity.wmInstance = w.resourceName;
        identity.wmClass = w.resourceClass;
        Focus f;
        f.app = entries->resolve(identity);
        // An empty id gives 0, which stands for no window. Any other id has its lowest bit set, so
        // a hash of 0 becomes 1 and a real window cannot be mistaken for none; a hash of 0x10
        // becomes 0x11.
        f.window = w.id.empty() ? 0 : std::hash<std::string>()(w.id) | 1;
        f.terminal = entries->isTerminal(f.app, identity);
        std::function<void(const Focus&)> observer;
        {
            std::lock_guard lock(focusMutex);
            // A repeated report of the same focus, process and rectangle wakes neither the holder
            // nor the observer.
            if (f == focus && w.pid == focusPid && window == QRect(w.x, w.y, w.width, w.height)) return;
            focus = f;
            focusPid = w.pid > 0 ? w.pid : -1;
            window = QRect(w.x, w.y, w.width, w.height);
            output = QRect(w.output.x, w.output.y, w.output.width, w.output.height);
        }
        // Comes after the new focus is stored, because the holder reads it through currentFocus()
        // as soon as it wakes.
        ask();
        {
            std::lock_guard lock(stateMutex);
            observer = focusObserver;
        }
        // Called with no lock held, so the observer may call back into the backend. It runs on the
        // bus thread and delays further reports while it works.
        if (observer) observer(f);
    }

    // Bus thread, for a shortcut of ours that fired: whether the engine swallows it now. The
    // focus is KWin's latest report: KWin sent it before this key's signal.
    bool decide(const std::string& key) {
        // Copied out so that holdMutex is free while the engine thinks; otherwise a slow decision
        // would block ask() and the holder. An unknown name, or an engine without decide, gives
        // false and the key is not swallowed.
        std::optional<kwinkeys::Press> press;
        {
            std::lock_guard lock(holdMutex);
            auto it = presses.find(key);
            if (it != presses.end()) press = it->second;
        }
        if (!press || !engine.decide) return false;
        return engine.decide(press->code, press->mods, currentFocus()) == Verdict::swallow;
    }


    // Holder thread: the held shortcuts made equal to `wanted`, and what refusals mean now.
    void apply(const std::map<std::string, kwinkeys::Press>& wanted, const std::string& hotkey) {
        std::set<std::string> names;
        for (const auto& [name, press] : wanted) names.insert(name);
        {
            std::lock_guard lock(holdMutex);
            // Must come before setKeys(): a shortcut can fire on the bus thread as soon as it is
            // registered, and decide() would not find its name. insert() leaves names already
            // known untouched.
            presses.insert(wanted.begin(), wanted.end());
        }
        relay->setKeys(names);
        // Read after setKeys(), so it describes this pass. Only names that were not refused at the
        // previous pass are logged, which keeps a lasting conflict to one line.
        std::set<std::string> refused = shortcuts->refused();
        for (const std::string& key : refused)
            if (!refusedBefore.count(key)) log(key + " is held by another program");
        refusedBefore = refused;
        std::set<std::string> now = shortcuts->held();
        bool changed;
        {
            std::lock_guard lock(holdMutex);
            changed = now != held;
            held = now;
        }
        // The file is rewritten only when the set differs, not at each focus change.
        if (changed) record(now);
        std::vector<std::string> enterRefused;
        for (const std::string& key : refused)
            if (isEnterOrEscape(key)) enterRefused.push_back(key);
        {
            std::lock_guard lock(stateMutex);
            // Stored before the status changes, so a reader that sees a fresh grabsRefused finds
            // its keys here.
            refusedKeys = enterRefused;
        }
        const Status next = enterRefused.empty() ? Status::working : Status::grabsRefused;
        Status was = status;
        // Moves between working and grabsRefused but leaves unavailable alone. The
        // compare-and-exchange drops the change if another thread has set the status since it was
        // read.
        bool statusChanged = was != Status::unavailable && was != next && status.compare_exchange_strong(was, next);
        // An empty hotkey means that this hold contained none, which says nothing about whether it
        // is taken. When setTaken() reports a change it has already told the observer, so the line
        // below does not tell it twice.
        const bool told = !hotkey.empty() && setTaken(refused.count(hotkey) > 0);
        if (statusChanged && !told) tellState();
    }

    void record(const std::set<std::string>& keys) {
        if (options.recordPath.empty()) return;
        // The list, one name per line, is written beside the target and renamed over it, so a
        // reader finds either the old list or the new one. The inner block closes the stream, and
        // thereby flushes it, before the rename.
        std::string tmp = options.recordPath + ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            for (const std::string& key : keys) out << key << "\n";
            if (!out) return;
        }
        std::rename(tmp.c_str(), options.recordPath.c_str());
    }

    // Whether that changed what was told.
    bool setTaken(bool value) {
        // exchange() returns the previous value in the same step, so of two concurrent calls with
        // the same new value just one logs and tells.
        if (taken.exchange(value) == value) return false;
        log(value ? "the hotkey is held by another program" : "the hotkey is ours again");
        tellState();
        return true;
    }

    // Copies the observer and calls it unlocked, so it may ask for reason() or replace itself
    // without a deadlock.
    void tellState() {
        std::function<void(bool)> observer;
        {
            std::lock_guard lock(stateMutex);
            observer = takenObserver;
        }
        if (observer) observer(taken);
    }

    // One pass per request or expiry: note the request number, ask the engine, apply the answer,
    // publish the number. Runs until shutdown() sets stopping.
    void holdLoop() {
        std::unique_lock lock(holdMutex);
        double until = std::numeric_limits<double>::infinity();
        for (;;) {
            auto changed = [&] { return stopping || asked != applied; };
            // An endless hold needs the plain wait, since an infinite duration cannot be converted
            // to the clock's ticks. Otherwise the wait ends at the expiry: with validUntil 100.5
            // and now() 100.2 the engine is asked again after 0.3 seconds even if nobody called
            // ask(). A time already past skips the wait.
            if (until == std::numeric_limits<double>::infinity()) {
                holdWake.wait(lock, changed);
            } else {
                double left = until - now();
                if (left > 0) holdWake.wait_for(lock, std::chrono::duration<double>(left), changed);
            }
            if (stopping) return;
            // Read before unlocking. A request that arrives during the pass makes asked larger
            // than this number, so the loop runs once more instead of losing it.
            uint64_t generation = asked;
            bool off = paused;
            // The engine may be slow and apply() locks holdMutex itself, so the lock cannot be
            // kept here.
            lock.unlock();
            KeyHold hold = off ? KeyHold{} : engine.hold(currentFocus());
            std::map<std::string, kwinkeys::Press> wanted = kwinkeys::shortcutsFor(hold);
            // Any key beside Enter and Esc is the hotkey.
            std::string hotkey;
            // Entries with anyMods are skipped as well. If several keys qualified, the last would
            // win; a key without a shortcut name gives an empty string, treated as no hotkey.
            for (const HeldKey& key : hold.keys)
                if (!key.anyMods && key.code != KeyCode::returnKey && key.code != KeyCode::keypadEnter &&
                    key.code != KeyCode::escape)
                    hotkey = kwinkeys::shortcutName(key.code, key.mods).value_or("");
            apply(wanted, hotkey);
            // In seconds on the same steady clock as now(), infinity when the answer has no end.
            until = hold.validUntil;
            lock.lock();
            applied = generation;
            holdDone.notify_all();
        }
    }

    // Zero means that no decision is running. With a start at 50.0 the answer is false at 50.2 and
    // true at 50.4.
    bool stuck() const {
        double since = decidingSince.load();
        return since > 0 && now() - since > stuckSeconds;
    }

    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // Every held key let go and the script unloaded; the seams stay usable.
    void shutdown() {
        {
            std::lock_guard lock(holdMutex);
            stopping = true;
            holdWake.notify_all();
        }
        // From here on no pass can register shortcuts again, which the resets below rely on.
        if (holder.joinable()) holder.join();
        script.reset();
        guardLink.reset();  // not under the lock: its last "released" may be waiting for it
        std::lock_guard lock(keysMutex);
        // Its last signal has been handled once it is gone: then the relay can go.
        shortcuts.reset();
        // Cleared before the relay is destroyed, so that no pointer to a dead relay stays
        // published.
        pressRelay = nullptr;
        relay.reset();
        if (!options.recordPath.empty()) std::remove(options.recordPath.c_str());
        guard.reset();  // after the shortcuts: it would remove them under our hands
    }

    // Does nothing until install() has made the fake input. The lock is not recursive, so callers
    // must not hold keysMutex.
    void press(uint32_t keysym, std::vector<std::string> modifiers) {
        std::lock_guard lock(keysMutex);
        if (fake) fake->press(keysym, modifiers);
    }
};

namespace {

// The engine's keys through fake input; its Return past our own shortcut of Return.
class KWinKeys : public KeySender {
public:
    // Owns the core rather than borrowing it: a sender kept beyond the backend still works, and
    // after shutdown() its Return takes the plain path, as the relay is gone.
    explicit KWinKeys(std::shared_ptr<KWinBackend::Core> core) : core_(std::move(core)) {}
    void selectAll() override { core_->press(XKB_KEY_a, {"Control"}); }
    void copy() override { core_->press(XKB_KEY_c, {"Control"}); }
    void paste() override { core_->press(XKB_KEY_v, {"Control"}); }
    void enter() override {
        {
            std::lock_guard lock(core_->keysMutex);
            // Return may be held as our own shortcut at this moment, and a plain press would then
            // come back to us instead of reaching the application. The block ends before the
            // fallback because press() takes the same lock.
            if (core_->relay) {
                core_->relay->sendThrough("Return");
                return;
            }
        }
        core_->press(XKB_KEY_Return, {});
    }
    // End for a single-line field, Ctrl+End for a multi-line one, as on the other desktops.
    void collapseToEnd() override {
        // Both are sent, in this order: in a multi-line field the first goes to the end of the
        // line and the second to the end of the text.
        core_->press(XKB_KEY_End, {});
        core_->press(XKB_KEY_End, {"Control"});
    }

private:
    std::shared_ptr<KWinBackend::Core> core_;
};

}  // namespace

// Returns null with the reason in `why` when a required service is absent. Holding keys and fake
// input are not tried here but in install(), so a backend can exist and still turn out
// unavailable.
std::unique_ptr<KWinBackend> KWinBackend::create(Options options, std::string* why) {
    auto fail = [&](const std::string& reason) -> std::unique_ptr<KWinBackend> {
        if (why) *why = reason;
        return nullptr;
    };
    auto core = std::make_shared<Core>();
    core->options = std::move(options);
    if (!core->options.tracker) core->options.tracker = FocusTracker::shared();
    core->connection = WaylandConnection::open(core->options.waylandDisplay);
    if (!core->connection) return fail("no Wayland compositor answers");
    std::string error;
    core->bus = KWinBus::open(core->options.bus, &error);
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The guardian has to reach the same bus: an address from the options wins, then the
    // environment's; an empty one is passed on as "session" by guardArguments().
    core->busAddress = !core->options.bus.empty() ? core->options.bus : session ? session : "";
    if (!core->bus) return fail("no session bus: " + error);
    // Whatever a killed run left held swallows its keys in every application: let go of it now,
    // whether or not this run gets as far as holding keys itself.
    if (int stale = KWinShortcuts::cleanStale(*core->bus))
        core->log(std::to_string(stale) + " shortcuts left by an earlier run made inactive and removed");
    KWinFocusScript::unloadStale(*core->bus);
    std::unique_ptr<DataControlClipboard> clip = DataControlClipboard::create(*core->connection);
    // Checked after the stale shortcuts and script are dealt with, so a failure here still leaves
    // the keyboard free of them.
    if (!clip) return fail("KWin offers no data control (zwlr_data_control_manager_v1)");
    // The clipboard may outlive the backend (the engine ends after it): it keeps its connection.
    core->clipboard = std::shared_ptr<DataControlClipboard>(
        clip.release(), [connection = core->connection](DataControlClipboard* c) { delete c; });
    if (!core->options.hud) {
        LayerHUD::Place place;
        // Weak because the core owns the HUD, which is given these functions: a strong pointer
        // would form a ring that is never freed.
        std::weak_ptr<Core> weak = core;
        auto rect = [weak](QRect Core::*which) -> std::optional<QRect> {
            auto c = weak.lock();
            if (!c) return std::nullopt;
            std::lock_guard lock(c->focusMutex);
            QRect r = (*c).*which;
            // No report yet, or one without a size, gives no rectangle rather than an empty one.
            if (r.isEmpty()) return std::nullopt;
            return r;
        };
        place.output = [rect] { return rect(&Core::output); };
        place.window = [rect] { return rect(&Core::window); };
        core->options.hud = LayerHUD::create(*core->connection, core->connection, core->options.tracker, std::move(place));
        if (!core->options.hud) return fail("KWin offers no layer shell (zwlr_layer_shell_v1)");
    }
    return std::unique_ptr<KWinBackend>(new KWinBackend(std::move(core)));
}

// The key sender and makePlatform() both read core_, so it has to be declared, and thereby
// initialised, before them.
KWinBackend::KWinBackend(std::shared_ptr<Core> core)
    : core_(std::move(core)), keys_(std::make_shared<KWinKeys>(core_)), platform_(makePlatform()) {}

// The handlers, the focus callback and the holder thread use plain pointers to the core.
// shutdown() ends them first, whoever else still shares the core.
KWinBackend::~KWinBackend() { core_->shutdown(); }

std::shared_ptr<Clipboard> KWinBackend::clipboard() { return core_->clipboard; }

std::shared_ptr<KeySender> KWinBackend::keys() { return keys_; }

std::shared_ptr<Platform> KWinBackend::platform() { return platform_; }

std::shared_ptr<Platform> KWinBackend::makePlatform() {
    // Weak, so a platform object that outlives the backend answers with an empty focus or no
    // process instead of keeping the core alive.
    std::weak_ptr<Core> weak = core_;
    WindowSource windows;
    windows.frontmost = [weak] {
        auto core = weak.lock();
        return core ? core->currentFocus() : Focus{};
    };
    // The script tells the process of the window it reports, which is the focused one.
    windows.windowPid = [weak](uint64_t window) -> std::optional<int> {
        auto core = weak.lock();
        if (!core) return std::nullopt;
        std::lock_guard lock(core->focusMutex);
        // The process is known for the current window alone; for 0, an earlier window or a report
        // without a process there is no answer.
        if (window == 0 || window != core->focus.window || core->focusPid <= 0) return std::nullopt;
        return core->focusPid;
    };
    return std::make_shared<SystemPlatform>(core_->options.tracker, std::move(windows));
}

std::shared_ptr<HUDPresenter> KWinBackend::hud() { return core_->options.hud; }

// May be called again after a failure: each piece already made is kept, so the next attempt goes
// on from the one that failed.
bool KWinBackend::install(Engine engine) {
    Core& c = *core_;
    // Also keeps a second holder thread from being assigned over the running one, which would end
    // the program.
    if (c.status == Status::working || c.status == Status::grabsRefused) return true;
    if (!c.fake) {
        std::string refusal;
        std::unique_ptr<KWinFakeInput> fake = KWinFakeInput::create(*c.connection, &refusal);
        if (!fake) {
            c.setUnavailable(refusal);
            return false;
        }
        std::lock_guard lock(c.keysMutex);
        c.fake = std::move(fake);
    }
    std::string error;
    if (!c.shortcuts) {
        KWinShortcuts::Handlers handlers;
        Core* self = core_.get();
        handlers.pressed = [self](const std::string& key) {
            // Null until install() is nearly done and again during shutdown(); such presses are
            // not decided.
            KWinKeyRelay* relay = self->pressRelay.load();
            if (!relay) return;
            self->decidingSince = Core::now();
            relay->onPressed(key);
            self->decidingSince = 0;
            // The guardian let go during this decision, so the keys are asked for again now that
            // it is over. exchange() clears the mark in the same step.
            if (self->holdWhenDecided.exchange(false)) self->ask();
        };
        std::unique_ptr<KWinShortcuts> shortcuts = KWinShortcuts::create(*c.bus, std::move(handlers), &error);
        if (!shortcuts) {
            c.setUnavailable("KWin's global shortcuts do not answer: " + error);
            return false;
        }
        std::lock_guard lock(c.keysMutex);
        c.shortcuts = std::move(shortcuts);
        c.relay = std::make_unique<KWinKeyRelay>(*c.shortcuts, *c.fake,
                                                 [self](const std::string& key) { return self->decide(key); });
    }
    // Set before the relay is published and the holder starts, since those are what call into it.
    c.engine = std::move(engine);
    if (!c.script) {
        std::string path = c.options.script.empty() ? KWinFocusScript::installedScript() : c.options.script;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // The option comes first, then a non-empty XDG_RUNTIME_DIR, then /tmp.
        std::string dir = !c.options.runtimeDir.empty() ? c.options.runtimeDir : runtime && *runtime ? runtime : "/tmp";
        Core* self = core_.get();
        c.script = KWinFocusScript::load(*c.bus, path, dir, [self](const KWinWindow& w) { self->onActivated(w); },
                                         &error);
        if (!c.script) {
            c.setUnavailable("KWin did not run the focus script: " + error);
            return false;
        }
    }
    if (c.options.startGuard && !c.guard) {
        c.guard = std::make_unique<GuardProcess>();
        std::string why;
        if (c.guard->start(&why, guardArguments())) {
            // The link gets a duplicate descriptor, so it and the guard process object each have
            // their own to close.
            watchGuard(dup(c.guard->socket()));
            if (c.options.guardStarted) c.options.guardStarted(c.guard->pid(), c.guard->socket());
        } else {
            // A guardian that does not start is logged, and the installation goes on without it.
            c.log("guard: " + why);
        }
    }
    c.pressRelay = c.relay.get();
    // Set before the holder starts: apply() leaves unavailable as it is, so a status from an
    // earlier failed attempt would otherwise stay.
    c.status = Status::working;
    {
        std::lock_guard lock(c.stateMutex);
        c.why.clear();
    }
    c.log("installed: keys held through global shortcuts, focus from the script, keys through fake input");
    c.holder = std::thread([&c] { c.holdLoop(); });
    // Guarantees a first pass: with both counters at 0 the holder would sleep until the focus
    // changed.
    c.ask();
    return true;
}

DesktopBackend::Status KWinBackend::status() const { return core_->status; }

std::string KWinBackend::reason() const {
    Core& c = *core_;
    switch (c.status.load()) {
    case Status::notInstalled:
        return L10n::pick("Keyboard access has not been checked yet.", "Доступ к клавиатуре ещё не проверен.");
    case Status::unavailable: {
        std::lock_guard lock(c.stateMutex);
        // A reason that names the fake input interface gets a longer Russian explanation; others
        // are returned as they were stored.
        if (c.why.find(KWinFakeInput::interfaceName) != std::string::npos)
            return L10n::pick(c.why,
                              "KWin не даёт этой программе нажимать клавиши: доступ к " +
                                  std::string(KWinFakeInput::interfaceName) +
                                  " получает только программа, установленная с файлом .desktop, где Exec — "
                                  "она сама, а X-KDE-Wayland-Interfaces его называет. Установите Zanifa "
                                  "(cmake --install) и запускайте установленную программу, а не из папки сборки.");
        return c.why;
    }
    case Status::grabsRefused: {
        std::string keys;
        {
            std::lock_guard lock(c.stateMutex);
            for (const std::string& key : c.refusedKeys) keys += (keys.empty() ? "" : ", ") + kwinkeys::shown(key);
        }
        // apply() empties the list before it moves the status back to working, so for a moment
        // there may be no key to name.
        if (keys.empty()) keys = "Enter";
        return L10n::pick("Another program holds " + keys +
                              " as its global shortcut, so Zanifa cannot hold it while fixing. Free it in System "
                              "Settings, Shortcuts; Zanifa takes it the next time it is needed.",
                          "Другая программа держит " + keys +
                              " своим глобальным сочетанием, и Занифа не может удержать клавишу во время "
                              "правки. Освободите её в «Параметрах системы», раздел «Комбинации клавиш»; "
                              "Занифа займёт её, когда она понадобится.");
    }
    case Status::working:
        // Reported only while nothing worse is: a refused Enter or Esc takes precedence over a
        // taken hotkey.
        if (c.taken)
            return L10n::pick("The hotkey is taken by another program: choose another one in the settings.",
                              "Сочетание клавиш занято другой программой: выберите другое в настройках.");
        return {};
    }
    return {};
}

bool KWinBackend::hotkeyTaken() const { return core_->taken; }

// The current value is not passed on at registration; read hotkeyTaken() for that. Later calls
// come from the thread that noticed the change, normally the holder.
void KWinBackend::setHotkeyTakenObserver(std::function<void(bool)> observer) {
    std::lock_guard lock(core_->stateMutex);
    core_->takenObserver = std::move(observer);
}

void KWinBackend::setFocusObserver(std::function<void(const Focus&)> observer) {
    std::lock_guard lock(core_->stateMutex);
    core_->focusObserver = std::move(observer);
}

void KWinBackend::holdChanged() { core_->ask(); }

void KWinBackend::settingsChanged() { core_->ask(); }

// Lets go of the keys and keeps them free until resume(). False means that the holder did not
// finish within the limit; without a holder there is nothing to wait for.
bool KWinBackend::release(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(core_->holdMutex);
        core_->paused = true;
    }
    core_->ask();
    if (!core_->holder.joinable()) return true;
    return settle(limit);
}

void KWinBackend::resume() {
    {
        std::lock_guard lock(core_->holdMutex);
        core_->paused = false;
    }
    // Does not wait: the keys come back once the holder has made its pass.
    core_->ask();
}

std::set<std::string> KWinBackend::heldKeys() const {
    std::lock_guard lock(core_->holdMutex);
    return core_->held;
}

// Waits for the requests made so far, not for later ones: with asked at 7 it returns once applied
// reaches 7, even if 8 has come in. It also returns true at shutdown. Called from the holder
// thread, for instance by an observer, it would wait for itself until the limit.
bool KWinBackend::settle(std::chrono::milliseconds limit) {
    std::unique_lock lock(core_->holdMutex);
    uint64_t target = core_->asked;
    return core_->holdDone.wait_for(lock, limit, [&] { return core_->applied >= target || core_->stopping; });
}

std::vector<std::string> KWinBackend::guardArguments() const {
    return {"--kwin", core_->busAddress.empty() ? "session" : core_->busAddress};
}

// Takes over the descriptor: it goes to the link, or is closed here when a link already exists.
void KWinBackend::watchGuard(int fd) {
    Core& c = *core_;
    std::lock_guard lock(c.keysMutex);
    if (c.guardLink) {
        close(fd);
        return;
    }
    Core* self = core_.get();
    c.guardLink = std::make_unique<GuardLink>(
        fd,
        [self] { return self->stuck(); },
        [self] {
            // The guardian removed our shortcuts while we stood still: hold them again, but not
            // before a hung decision is over (its keys would only be caught again).
            std::lock_guard lock(self->keysMutex);
            if (!self->shortcuts) return;
            self->shortcuts->forget();
            self->log("held again: the guardian had let go of our shortcuts while we stood still");
            if (self->stuck()) self->holdWhenDecided = true;
            else self->ask();
        });
}

}  // namespace zanifa
