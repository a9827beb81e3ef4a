#include "SwayBackend.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <xkbcommon/xkbcommon.h>

#include "DataControlClipboard.h"
#include "DesktopEntries.h"
#include "Flow.h"
#include "FocusTracker.h"
#include "GuardLink.h"
#include "GuardProcess.h"
#include "KeyMap.h"
#include "LayerHUD.h"
#include "SwayBindings.h"
#include "SwayConfig.h"
#include "SwayEvents.h"
#include "SwayIpc.h"
#include "SwayKeyRelay.h"
#include "SwayKeys.h"
#include "SwayRunningApps.h"
#include "SystemPlatform.h"
#include "VirtualKeyboard.h"
#include "WaylandConnection.h"
#include "WaylandKeys.h"

namespace zanifa {

// Shared with the seams the engine holds: they stay usable (our bindings gone) should the engine
// outlive the backend.
struct SwayParts {
    std::unique_ptr<WaylandConnection> connection;
    std::unique_ptr<VirtualKeyboard> keyboard;
    std::shared_ptr<DataControlClipboard> clipboard;
    std::unique_ptr<SwayIpc> commands;  // bindings and the relay's seat checks
    std::unique_ptr<SwayIpc> queries;   // the engine's focus and the HUD's place
    std::unique_ptr<SwayBindings> bindings;
    std::unique_ptr<SwayKeyRelay> relay;
    std::shared_ptr<FocusTracker> tracker;
    std::shared_ptr<DesktopEntries> entries;

    std::mutex mutex;
    std::optional<SwayWindow> eventFocus;  // the focused window as the last window event told
    std::map<int64_t, Focus> focusCache;  // window id → its resolved focus
    std::map<int64_t, int> pids;          // window id → its client's process

    Focus focusOf(const std::optional<SwayWindow>& window) {
        if (!window) return {};
        std::lock_guard lock(mutex);
        auto cached = focusCache.find(window->id);
        if (cached != focusCache.end()) return cached->second;
        if (window->pid > 0) pids[window->id] = window->pid;
        Focus focus;
        focus.window = static_cast<uint64_t>(window->id);
        if (window->app) {
            WindowIdentity identity = swayIdentity(*window);
            focus.app = entries->resolve(identity);
            focus.terminal = entries->isTerminal(focus.app, identity);
        }
        // An app id set after the window mapped comes with a later event: cache only a known one.
        if (focus.app) focusCache[window->id] = focus;
        return focus;
    }

    std::optional<int> pidOf(int64_t window) {
        std::lock_guard lock(mutex);
        auto it = pids.find(window);
        if (it == pids.end()) return std::nullopt;
        return it->second;
    }

    // The window with the keyboard as sway has it now: the seat asked afresh, and the tree too
    // unless the seat agrees with the last window event (the tree takes milliseconds) and
    // `exactRect` is off (a window's rectangle changes with its neighbours, without an event).
    std::optional<SwayWindow> focusedWindow(bool exactRect = false) {
        std::optional<std::string> seats = queries->request(swayipc::getSeats, {});
        if (!seats) return std::nullopt;
        std::optional<int64_t> seat = swaytree::seatFocus(*seats);
        {
            std::lock_guard lock(mutex);
            if (!exactRect && seat && eventFocus && eventFocus->id == *seat) return eventFocus;
        }
        std::optional<std::string> tree = queries->request(swayipc::getTree, {});
        if (!tree) return std::nullopt;
        std::optional<SwayWindow> window = swaytree::focusedWindow(*tree);
        // A launcher on a layer surface has the keyboard: no window does.
        if (!window || !seat || *seat != window->id) return std::nullopt;
        return window;
    }
};


namespace {

// Empty for none.
std::string keysymName(uint32_t keysym) {
    char name[64];
    if (!keysym || xkb_keysym_get_name(keysym, name, sizeof name) <= 0) return {};
    return name;
}

double platformNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The engine's own Return must get past our binding of it; the other keys are never bound.
class RelayedKeys : public KeySender {
public:
    explicit RelayedKeys(std::shared_ptr<SwayParts> parts) : keys_(*parts->keyboard), parts_(std::move(parts)) {}
    void selectAll() override { keys_.selectAll(); }
    void copy() override { keys_.copy(); }
    void paste() override { keys_.paste(); }
    void enter() override { parts_->relay->sendThrough("Return", {}); }
    void collapseToEnd() override { keys_.collapseToEnd(); }

private:
    WaylandKeys keys_;
    std::shared_ptr<SwayParts> parts_;
};

// A decision that takes longer than this counts as stuck: the guardian is not answered.
constexpr double stuckSeconds = 0.3;

}  // namespace

std::unique_ptr<SwayBackend> SwayBackend::create(Options options, std::string* why) {
    auto fail = [&](const char* reason) -> std::unique_ptr<SwayBackend> {
        if (why) *why = reason;
        return nullptr;
    };
    if (options.swaySocket.empty()) options.swaySocket = swaySocketFromEnvironment().value_or("");
    if (options.recordPath.empty()) options.recordPath = SwayBindings::defaultRecordPath();
    std::unique_ptr<SwayBackend> b(new SwayBackend());
    b->options_ = options;
    b->p_ = std::make_shared<SwayParts>();
    SwayParts& p = *b->p_;
    p.tracker = options.tracker ? options.tracker : FocusTracker::shared();
    p.entries = options.entries ? options.entries : DesktopEntries::shared();
    p.commands = SwayIpc::connect(options.swaySocket);
    p.queries = SwayIpc::connect(options.swaySocket);
    if (!p.commands || !p.queries) return fail("sway's IPC does not answer");
    p.connection = WaylandConnection::open(options.waylandDisplay);
    if (!p.connection) return fail("no Wayland compositor answers");
    p.keyboard = VirtualKeyboard::create(*p.connection);
    if (!p.keyboard) return fail("the compositor offers no virtual keyboard");
    p.clipboard = DataControlClipboard::create(*p.connection);
    if (!p.clipboard) return fail("the compositor offers no clipboard data control");
    if (auto inputs = p.commands->request(swayipc::getInputs, {}))
        if (auto layout = swaytree::activeLayout(*inputs)) p.keyboard->setLayout(*layout);

    // A binding a killed run of ours left behind swallows its key everywhere.
    SwayBindings::cleanStale(*p.commands, options.recordPath);
    p.bindings = std::make_unique<SwayBindings>(*p.commands, options.recordPath);
    SwayBackend* self = b.get();
    p.relay = std::make_unique<SwayKeyRelay>(
        *p.commands, *p.bindings,
        [self](const SwayBinding& key, const SwayWindow& window) {
            std::optional<uint32_t> evdev = key.inputCode ? std::optional(key.inputCode - 8)
                                                          : self->p_->keyboard->keyCode(xkb_keysym_from_name(
                                                                key.symbol.c_str(), XKB_KEYSYM_NO_FLAGS));
            if (!evdev || !self->engine_.decide) return false;
            int64_t code = KeyMap::virtualFromEvdev(static_cast<int>(*evdev));
            return self->engine_.decide(code, swaykeys::mods(key.modifiers), self->p_->focusOf(window)) ==
                   Verdict::swallow;
        },
        [parts = b->p_.get()](const SwayBinding& key) {
            // The user's key as they pressed it, on their layout; the engine's own by its name.
            if (key.inputCode) return parts->keyboard->pressCode(key.inputCode - 8, key.modifiers);
            return parts->keyboard->press(xkb_keysym_from_name(key.symbol.c_str(), XKB_KEYSYM_NO_FLAGS),
                                          key.modifiers);
        },
        [parts = b->p_.get()](uint32_t inputCode) { return keysymName(parts->keyboard->keysymAt(inputCode - 8)); });
    b->keys_ = std::make_shared<RelayedKeys>(b->p_);
    // The focus comes from sway; secure input, the text and editability from accessibility.
    WindowSource windows;
    windows.frontmost = [parts = b->p_] { return parts->focusOf(parts->focusedWindow()); };
    windows.windowPid = [parts = b->p_](uint64_t window) { return parts->pidOf(static_cast<int64_t>(window)); };
    b->platform_ = std::make_shared<SystemPlatform>(p.tracker, std::move(windows));
    LayerHUD::Place place;
    place.output = [parts = b->p_]() -> std::optional<QRect> {
        auto outputs = parts->queries->request(swayipc::getOutputs, {});
        std::optional<SwayWindow> output = outputs ? swaytree::focusedOutput(*outputs) : std::nullopt;
        if (!output) return std::nullopt;
        return QRect(output->x, output->y, output->width, output->height);
    };
    place.window = [parts = b->p_]() -> std::optional<QRect> {
        std::optional<SwayWindow> window = parts->focusedWindow(true);
        if (!window) return std::nullopt;
        return QRect(window->x, window->y, window->width, window->height);
    };
    b->hud_ = LayerHUD::create(*p.connection, b->p_, p.tracker, std::move(place));
    if (!b->hud_) return fail("the compositor offers no layer shell");
    b->apps_ = SwayRunningApps::start(options.swaySocket, p.entries);
    return b;
}

SwayBackend::~SwayBackend() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (!p_) return;
    events_.reset();  // no decision after this
    if (holdThread_.joinable()) holdThread_.join();
    // The seams may outlive this, our bindings may not.
    p_->relay->setKeys({});
    guardLink_.reset();
    guard_.reset();  // after the bindings: it would remove them under our hands
}

// Held with the parts: the engine may keep it past this backend, and it must not outlive the
// connection it serves the selection over.
std::shared_ptr<Clipboard> SwayBackend::clipboard() { return std::shared_ptr<Clipboard>(p_, p_->clipboard.get()); }
std::shared_ptr<KeySender> SwayBackend::keys() { return keys_; }
std::shared_ptr<Platform> SwayBackend::platform() { return platform_; }
std::shared_ptr<HUDPresenter> SwayBackend::hud() { return hud_; }

bool SwayBackend::install(Engine engine) {
    std::unique_lock lock(mutex_);
    if (installed_) return true;
    engine_ = std::move(engine);
    lock.unlock();
    SwayBackend* self = this;
    events_ = SwayEvents::start(options_.swaySocket,
                                   {[self](const SwayBinding& b) { self->onBinding(b); },
                                    [self](const std::optional<SwayWindow>& w) {
                                        {
                                            std::lock_guard g(self->p_->mutex);
                                            self->p_->eventFocus = w;
                                        }
                                        Focus f = self->p_->focusOf(w);
                                        std::function<void(const Focus&)> observer;
                                        {
                                            std::lock_guard g(self->mutex_);
                                            observer = self->focusObserver_;
                                        }
                                        if (observer) observer(f);
                                        self->holdChanged();
                                    },
                                    {},
                                    [parts = p_](uint32_t layout) { parts->keyboard->layoutAnnounced(layout); }});
    if (!events_) return false;
    if (options_.startGuard) {
        guard_ = std::make_unique<GuardProcess>();
        std::string why;
        if (guard_->start(&why, guardArguments())) {
            watchGuard(dup(guard_->socket()));
            if (options_.guardStarted) options_.guardStarted(guard_->pid(), guard_->socket());
        } else if (options_.log) {
            options_.log("guard: " + why);
        }
    }
    lock.lock();
    installed_ = true;
    dirty_ = true;
    holdThread_ = std::thread([this] { holdLoop(); });
    return true;
}

DesktopBackend::Status SwayBackend::status() const {
    std::lock_guard lock(mutex_);
    return installed_ ? Status::working : Status::notInstalled;
}

std::string SwayBackend::reason() const { return {}; }

bool SwayBackend::hotkeyTaken() const {
    std::lock_guard lock(mutex_);
    return hotkeyTaken_;
}

void SwayBackend::setHotkeyTakenObserver(std::function<void(bool taken)> observer) {
    std::lock_guard lock(mutex_);
    hotkeyObserver_ = std::move(observer);
}

void SwayBackend::setFocusObserver(std::function<void(const Focus& focus)> observer) {
    std::lock_guard lock(mutex_);
    focusObserver_ = std::move(observer);
}

void SwayBackend::holdChanged() {
    {
        std::lock_guard lock(mutex_);
        dirty_ = true;
    }
    wake_.notify_all();
}

bool SwayBackend::release(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!installed_) return true;
    released_ = true;
    releasedApplied_ = false;
    dirty_ = true;
    wake_.notify_all();
    return wake_.wait_for(lock, limit, [&] { return releasedApplied_; });
}

void SwayBackend::resume() {
    {
        std::lock_guard lock(mutex_);
        released_ = false;
        dirty_ = true;
    }
    wake_.notify_all();
}

std::set<std::string> SwayBackend::boundKeys() const { return p_->relay->bound(); }

void SwayBackend::onBinding(const SwayBinding& binding) {
    {
        std::lock_guard lock(mutex_);
        decidingSince_ = platformNow();
    }
    p_->relay->onBinding(binding, events_->focused());
    bool bindAgain;
    {
        std::lock_guard lock(mutex_);
        decidingSince_ = 0;
        bindAgain = std::exchange(bindWhenDecided_, false);
    }
    if (bindAgain) holdChanged();
}

void SwayBackend::holdLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!dirty_) {
            double left = validUntil_ - platformNow();
            auto woken = [&] { return dirty_ || stopping_; };
            if (std::isinf(left)) {
                wake_.wait(lock, woken);
            } else if (!wake_.wait_for(lock, std::chrono::duration<double>(std::max(left, 0.0)), woken)) {
                dirty_ = true;  // the answer changed by itself: the send-through window closed
            }
            continue;
        }
        dirty_ = false;
        lock.unlock();
        apply();
        lock.lock();
    }
}

void SwayBackend::apply() {
    bool released;
    {
        std::lock_guard lock(mutex_);
        released = released_;
    }
    std::set<std::string> keys;
    std::optional<bool> taken;
    double until = std::numeric_limits<double>::infinity();
    if (!released) {
        KeyHold hold = engine_.hold(p_->focusOf(events_->focused()));
        until = hold.validUntil;
        // The watched keys too: the engine lets them pass, but must see them (the Enter that
        // closes the send-through window, or the next message's Enter would go out unfixed).
        std::vector<HeldKey> all = hold.keys;
        all.insert(all.end(), hold.watched.begin(), hold.watched.end());
        for (const HeldKey& key : all) {
            std::optional<int> evdev = KeyMap::evdevFromVirtual(key.code);
            std::string name = keysymName(evdev ? p_->keyboard->keysymAt(static_cast<uint32_t>(*evdev)) : 0);
            if (name.empty()) continue;
            std::set<std::string> spelled = swaykeys::bindings(name, key);
            bool enter = key.code == KeyCode::returnKey || key.code == KeyCode::keypadEnter;
            if (!enter && key.code != KeyCode::escape) {
                taken = false;
                for (const std::string& s : spelled)
                    if (p_->bindings->userKeys().count(swayconfig::normalKey(s))) taken = true;
            }
            keys.insert(spelled.begin(), spelled.end());
        }
    }
    p_->relay->setKeys(keys);
    std::function<void(bool)> observer;
    {
        std::lock_guard lock(mutex_);
        validUntil_ = until;
        ++generation_;
        if (released) releasedApplied_ = true;
        if (taken && *taken != hotkeyTaken_) {
            hotkeyTaken_ = *taken;
            observer = hotkeyObserver_;
        }
    }
    wake_.notify_all();
    if (observer) observer(*taken);
}

std::vector<std::string> SwayBackend::guardArguments() const {
    return {"--sway", options_.swaySocket, "--record", options_.recordPath};
}

bool SwayBackend::stuck() const {
    std::lock_guard lock(mutex_);
    return decidingSince_ > 0 && platformNow() - decidingSince_ > stuckSeconds;
}

void SwayBackend::watchGuard(int fd) {
    if (guardLink_) {
        close(fd);
        return;
    }
    guardLink_ = std::make_unique<GuardLink>(
        fd, [this] { return stuck(); },
        [this] {
            // The guardian removed our bindings while we stood still: bind them again, but not
            // before a hung decision is over (its keys would only be caught again).
            p_->relay->forget();
            if (stuck()) {
                std::lock_guard lock(mutex_);
                bindWhenDecided_ = true;
            } else {
                holdChanged();
            }
        });
}

}  // namespace zanifa
