/*
 * Connects the engine to GNOME Shell through one client object. Focus changes from the shell
 * update the platform object and lead to a new set of key rules, which the shell applies by
 * itself. A key it catches comes back as an accelerator text, is looked up in held_ and put to the
 * engine, and is sent on if the engine passes it. install() must succeed before rules or the menu
 * are sent. The mutex m_ guards the state shared between threads and is let go before calls to the
 * engine, the observer or the shell.
 */
#include "GnomeBackend.h"

#include <linux/input-event-codes.h>

#include <QAction>
#include <QMenu>
#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <thread>

#include "DesktopEntries.h"
#include "FocusTracker.h"
#include "GnomeClipboard.h"
#include "KeyMap.h"
#include "L10n.h"
#include "Prefs.h"
#include "SerialQueue.h"
#include "SystemClipboard.h"

namespace zanifa {

namespace {

// A window id the shell never gives: rules computed for it hold no window's own keys.
constexpr uint64_t kNoWindow = ~uint64_t(0);

QString q(const std::string& s) { return QString::fromStdString(s); }

double steadySeconds() {
    using namespace std::chrono;
    // A steady clock does not jump when the wall time is set, so waits computed from it stay
    // right.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Ties the engine's code for a key to the name used in accelerators and to the evdev code used for
// sending it.
struct KeyName {
    int64_t code;
    const char* name;
    int evdev;
};
constexpr KeyName kNamedKeys[] = {
    {36, "Return", KEY_ENTER},
    {76, "KP_Enter", KEY_KPENTER},
    {53, "Escape", KEY_ESC},
};

// The accelerator's key: a name for the keys the engine knows by role, else the X key code.
std::optional<std::string> keyPart(int64_t code) {
    for (const auto& k : kNamedKeys)
        if (k.code == code) return k.name;
    const auto x = KeyMap::xKeycodeFromVirtual(code);
    if (!x) return std::nullopt;
    char hex[16];
    // Written in hexadecimal, so X keycode 38 becomes "0x26".
    std::snprintf(hex, sizeof hex, "0x%x", *x);
    return hex;
}

// The sending counterpart of keyPart: the same table first, then the general map; none when the
// key has no evdev code.
std::optional<int> evdevOf(int64_t code) {
    for (const auto& k : kNamedKeys)
        if (k.code == code) return k.evdev;
    return KeyMap::evdevFromVirtual(code);
}

// The engine's command is Control here and its control is Super. The order of the parts is fixed,
// because held_ is searched by the exact text: command with shift is "<Control><Shift>" whichever
// was pressed first.
std::string modifierPart(Mods mods) {
    std::string s;
    if (mods.contains(Mods::command())) s += "<Control>";
    if (mods.contains(Mods::option())) s += "<Alt>";
    if (mods.contains(Mods::shift())) s += "<Shift>";
    if (mods.contains(Mods::control())) s += "<Super>";
    return s;
}

}  // namespace

// The engine's view of the machine: the focus as the shell last told it, the focused field
// through AT-SPI (only when it belongs to the focused window's process).
class GnomePlatform : public Platform {
public:
    explicit GnomePlatform(std::shared_ptr<FocusTracker> tracker) : tracker_(std::move(tracker)) {}

    bool secureInput() override { return tracker_->passwordFocused(); }
    std::optional<std::string> axText() override {
        std::optional<std::string> text = tracker_->text(0.15, pid());
        if (!text) return std::nullopt;
        // A blank field is always told: it passes Return at once.
        if (QString::fromStdString(*text).trimmed().isEmpty()) return text;
        // Text that is not blank is handed out only when the setting allows it; otherwise the
        // engine hears that it is unknown, just as when the tracker has no text.
        if (!Prefs::getBool("useAXValue", false)) return std::nullopt;
        return text;
    }
    Focus focus() override {
        std::lock_guard<std::mutex> g(m_);
        return focus_;
    }
    std::optional<bool> focusEditable() override { return tracker_->editable(0.1, pid()); }
    void sleep(double seconds) override {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    double now() override { return steadySeconds(); }

    // Both views of one focus change are stored under a single lock, so neither is ever newer than
    // the other.
    void setFocus(const Focus& focus, const ShellFocus& shell) {
        std::lock_guard<std::mutex> g(m_);
        focus_ = focus;
        shell_ = shell;
    }
    ShellFocus shellFocus() {
        std::lock_guard<std::mutex> g(m_);
        return shell_;
    }
    FocusTracker& tracker() { return *tracker_; }

private:
    // Without a known process the focused object cannot be told to be the window's.
    int pid() {
        // The lock ends with this call, so a slow question to the tracker does not hold up
        // setFocus.
        std::lock_guard<std::mutex> g(m_);
        return shell_.pid ? int(shell_.pid) : -1;
    }

    std::shared_ptr<FocusTracker> tracker_;
    std::mutex m_;
    Focus focus_;
    ShellFocus shell_;
};

// Keys by position (evdev codes) through the extension's virtual keyboard.
class GnomeKeys : public KeySender {
public:
    explicit GnomeKeys(GnomeShellClient& client) : client_(client) {}

    void selectAll() override { chord(KEY_A); }
    void copy() override { chord(KEY_C); }
    void paste() override { chord(KEY_V); }
    // Names Return as the hold to lift, since this very key may be held by our own rule and would
    // come back to us instead of reaching the window.
    void enter() override { tap(KEY_ENTER, {QStringLiteral("Return")}); }
    void collapseToEnd() override {
        // End alone leaves a multi-line selection's caret on its line; Ctrl+End goes to the end.
        client_.sendKeys({{KEY_END, true}, {KEY_END, false}, {KEY_LEFTCTRL, true}, {KEY_END, true},
                          {KEY_END, false}, {KEY_LEFTCTRL, false}});
    }
    void tap(quint32 code, const QStringList& lift) { client_.sendKeys({{code, true}, {code, false}}, lift); }

private:
    // Control goes down first and up last, and the whole sequence goes out in one call.
    void chord(quint32 code) {
        client_.sendKeys({{KEY_LEFTCTRL, true}, {code, true}, {code, false}, {KEY_LEFTCTRL, false}});
    }
    GnomeShellClient& client_;
};

// The HUD as a label in the shell's top chrome, near the caret or at the bottom centre of the
// focused window. Placement asks AT-SPI, so it runs on a thread of its own.
class GnomeHud : public HUDPresenter {
public:
    GnomeHud(GnomeShellClient& client, std::shared_ptr<GnomePlatform> platform)
        : client_(client), platform_(std::move(platform)) {}

    void show(const std::string& text, std::optional<double> duration) override {
        // Each show or hide takes a new number, and work begun under an older number does nothing.
        // Two quick shows therefore place only the second text if the first has not started yet.
        const uint64_t generation = ++generation_;
        queue_.async([this, text, duration, generation] {
            if (generation != generation_) return;
            place(text);
            // Without a duration the text stays until hide() or the next show.
            if (!duration) return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(*duration);
            // Hidden on time unless another show or hide came meanwhile.
            std::thread([this, until, generation, alive = alive_] {
                std::this_thread::sleep_until(until);
                std::lock_guard<std::mutex> g(alive->m);
                // alive->on is tested first, because generation_ and client_ belong to the HUD.
                // Holding the lock through hideHud keeps the destructor waiting until the call is
                // over.
                if (alive->on && generation == generation_) client_.hideHud();
            }).detach();
        });
    }
    void hide() override {
        // The number changes before the hide is sent, so a show still waiting in the queue is
        // dropped instead of appearing afterwards.
        ++generation_;
        client_.hideHud();
    }
    ~GnomeHud() override {
        std::lock_guard<std::mutex> g(alive_->m);
        // From here on a sleeping timer finds the flag off and leaves the HUD alone.
        alive_->on = false;
    }

private:
    void place(const std::string& text) {
        const ShellFocus shell = platform_->shellFocus();
        std::optional<QRect> caret = platform_->tracker().caretRect(0.15);
        if (caret && !shell.x11) caret->translate(shell.buffer.topLeft());  // Wayland: window-relative
        // With the buffer at (200, 100) and a caret 18 high at (30, 40), the caret moves to (230,
        // 140), its bottom is 157 and the label goes to (230, 163). A caret outside the buffer is
        // not believed and the window's frame is used.
        if (caret && shell.buffer.contains(caret->bottomLeft())) {
            client_.showHud(q(text), caret->left(), caret->bottom() + 6, false);
        } else {
            client_.showHud(q(text), shell.frame.center().x(), shell.frame.bottom() - 24, true);
        }
    }

    // Shared by the HUD and its timer threads, so the mutex and the flag outlive whichever ends
    // first.
    struct Alive {
        std::mutex m;
        bool on = true;
    };
    GnomeShellClient& client_;
    std::shared_ptr<GnomePlatform> platform_;
    std::atomic<uint64_t> generation_{0};
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    // Declared last and so destroyed first, while the members its tasks use still exist.
    SerialQueue queue_{"zanifa.hud"};
};

GnomeBackend::GnomeBackend(Options options)
    : options_(std::move(options)), client_(std::make_unique<GnomeShellClient>(options_.bus)) {
    // The shared objects are filled in only where the caller gave none, and before the platform
    // below takes the tracker.
    if (!options_.entries) options_.entries = DesktopEntries::shared();
    if (!options_.tracker) options_.tracker = FocusTracker::shared();
    platform_ = std::make_shared<GnomePlatform>(options_.tracker);
    keys_ = std::make_shared<GnomeKeys>(*client_);
    clipboard_ = std::make_shared<GnomeClipboard>(
        std::make_shared<SystemClipboard>(options_.log, nullptr, SystemClipboard::Emptying::ownNothing), options_.log);
    hud_ = std::make_shared<GnomeHud>(*client_, platform_);
    // The client is both sender and context of these connections, so they end with it.
    QObject::connect(client_.get(), &GnomeShellClient::focusChanged, client_.get(),
                     [this](const ShellFocus& f) { onFocus(f); });
    QObject::connect(client_.get(), &GnomeShellClient::keyGrabbed, client_.get(),
                     [this](const QString& key, quint64 window, quint32) { onKeyGrabbed(key, window); });
    QObject::connect(client_.get(), &GnomeShellClient::clipboardChanged, client_.get(),
                     [clip = clipboard_](const QStringList& types) { clip->shellChanged(types); });
    QObject::connect(client_.get(), &GnomeShellClient::holdReleased, client_.get(), [this](const QString& why) {
        log("gnome: the shell let go of every key (" + why.toStdString() + "); holding them again");
        {
            std::lock_guard<std::mutex> g(m_);
            // The shell has dropped the rules, but the remembered summary would still match and
            // pushHold would send nothing. Clearing it forces the same rules out again.
            sentHold_.clear();
        }
        holdChanged();
    });
}

GnomeBackend::~GnomeBackend() {
    if (expiry_) expiry_->stop();
    // Leaves nothing behind in the shell: no key held, no HUD, no indicator.
    if (status() == Status::working) client_->unclaim();
}

std::shared_ptr<Clipboard> GnomeBackend::clipboard() { return clipboard_; }
std::shared_ptr<KeySender> GnomeBackend::keys() { return keys_; }
std::shared_ptr<Platform> GnomeBackend::platform() { return platform_; }
std::shared_ptr<HUDPresenter> GnomeBackend::hud() { return hud_; }

void GnomeBackend::log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

bool GnomeBackend::install(Engine engine) {
    // A later call keeps the engine handed over first.
    if (status() == Status::working) return true;
    // The clipboard, every type of it, goes through XWayland: without it no run could copy.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::lock_guard<std::mutex> g(m_);
        // install() is retried, so the line is logged only when the status changes and not on each
        // attempt.
        if (status_ != Status::unavailable) log("gnome: no XWayland display (DISPLAY is not set); nothing is held");
        status_ = Status::unavailable;
        reason_ = L10n::pick("This GNOME session runs without XWayland, which Zanifa needs for the clipboard. "
                             "Turn XWayland back on, then log out and back in.",
                             "Этот сеанс GNOME работает без XWayland, а он нужен Занифе для буфера обмена. "
                             "Включите XWayland снова, затем выйдите из сеанса и войдите снова.");
        return false;
    }
    QString error;
    // The claim is made without holding m_, since it waits for the shell's answer.
    if (!client_->claim(&error)) {
        std::lock_guard<std::mutex> g(m_);
        if (status_ != Status::unavailable) log("gnome: the Shell extension does not answer: " + error.toStdString());
        status_ = Status::unavailable;
        reason_ = L10n::pick(
            "Zanifa's GNOME Shell extension does not answer. Enable it with "
            "\"gnome-extensions enable zanifa@zanifa.app\", then log out and back in once: GNOME loads a "
            "new extension only at login. Until then only applications running through XWayland get Zanifa.",
            "Расширение Занифы для GNOME Shell не отвечает. Включите его командой "
            "«gnome-extensions enable zanifa@zanifa.app», затем один раз выйдите из сеанса и войдите снова: "
            "GNOME загружает новое расширение только при входе. До тех пор Занифа работает только с "
            "приложениями, запущенными через XWayland.");
        return false;
    }
    {
        std::lock_guard<std::mutex> g(m_);
        // The engine is stored under the same lock that sets the status to working; code that sees
        // working may call the engine's functions.
        engine_ = std::move(engine);
        status_ = Status::working;
        reason_.clear();
    }
    // Takes in the window focused already, which may bring no focusChanged signal. This also
    // queues a pushHold, which sends nothing more if the direct one below has sent the same rules.
    if (auto f = client_->focus()) onFocus(*f);
    log("gnome: the Shell extension holds the keys");
    pushHold();
    // The menu may have been given before the claim succeeded, when pushMenu returned without
    // sending it.
    pushMenu();
    return true;
}

DesktopBackend::Status GnomeBackend::status() const {
    std::lock_guard<std::mutex> g(m_);
    return status_;
}

std::string GnomeBackend::reason() const {
    std::lock_guard<std::mutex> g(m_);
    return reason_;
}

void GnomeBackend::setFocusObserver(std::function<void(const Focus&)> observer) {
    std::lock_guard<std::mutex> g(m_);
    focusObserver_ = std::move(observer);
}

Focus GnomeBackend::focus() const { return platform_->focus(); }

void GnomeBackend::onFocus(const ShellFocus& shell) {
    Focus focus;
    // With no focused window the Focus stays at its defaults, and that empty focus is still stored
    // and reported.
    if (shell.window) {
        WindowIdentity identity;
        // The sandbox's application id wins over the one the window gives, which is used only when
        // there is no sandbox id.
        identity.gtkApplicationId = (shell.sandboxedAppId.isEmpty() ? shell.gtkApplicationId : shell.sandboxedAppId)
                                        .toStdString();
        identity.wmInstance = shell.wmInstance.toStdString();
        identity.wmClass = shell.wmClass.toStdString();
        focus.app = options_.entries->resolve(identity);
        focus.window = shell.window;
        focus.terminal = options_.entries->isTerminal(focus.app, identity);
    }
    // Stored before the observer and holdChanged run, because the rules are computed from the
    // platform's focus.
    platform_->setFocus(focus, shell);
    std::function<void(const Focus&)> observer;
    {
        std::lock_guard<std::mutex> g(m_);
        // Copied so that it can be called without m_; an observer asking for status() would
        // otherwise deadlock.
        observer = focusObserver_;
    }
    if (observer) observer(focus);
    holdChanged();
}

void GnomeBackend::onKeyGrabbed(const QString& accelerator, quint64 window) {
    HeldKey key;
    Engine engine;
    {
        std::lock_guard<std::mutex> g(m_);
        auto it = held_.find(accelerator.toStdString());
        // An accelerator that was never in a rule, or one that arrives while not working, is
        // ignored.
        if (it == held_.end() || status_ != Status::working) return;
        key = it->second;
        engine = engine_;
    }
    Focus focus = platform_->focus();
    // The signal names the window the key went to; the focus told before it must be that one.
    if (focus.window != window) focus = Focus{std::nullopt, window, false};
    // The shell has already kept the key from the window, so swallowing it needs no further step.
    if (engine.decide(key.code, key.mods, focus) == Verdict::swallow) return;
    // Passed after all (the state changed on the way): the key goes on past our hold.
    if (const auto evdev = evdevOf(key.code))
        keys_->tap(quint32(*evdev), {q(*keyPart(key.code))});
}

std::vector<std::string> GnomeBackend::accelerators(const HeldKey& key) {
    const auto name = keyPart(key.code);
    if (!name) return {};
    // Fixed modifiers give exactly one accelerator, such as "<Control>Return" for command with
    // Return.
    if (!key.anyMods) return {modifierPart(key.mods) + *name};
    std::vector<std::string> all;
    // A key held with any modifiers is spelled out for the sixteen Mods values 0 to 15, each as an
    // accelerator of its own.
    for (int64_t bits = 0; bits < 16; ++bits) all.push_back(modifierPart(Mods(bits)) + *name);
    return all;
}

// Only marks and queues the work, so it does not block its caller. Three calls before the client's
// thread gets to run lead to one pushHold.
void GnomeBackend::holdChanged() {
    {
        std::lock_guard<std::mutex> g(m_);
        if (holdQueued_ || status_ != Status::working || released_) return;
        holdQueued_ = true;
    }
    QMetaObject::invokeMethod(client_.get(), [this] { pushHold(); }, Qt::QueuedConnection);
}

// Hands the shell one rule per listed application, the focused window's own and the rest.
void GnomeBackend::pushHold() {
    Engine engine;
    {
        std::lock_guard<std::mutex> g(m_);
        // Cleared before the rules are computed: a change that comes in during the work then
        // queues another run instead of being lost.
        holdQueued_ = false;
        if (status_ != Status::working || released_) return;
        engine = engine_;
    }
    std::map<std::string, HeldKey> held;
    double validUntil = std::numeric_limits<double>::infinity();
    // Asks the engine for one focus and returns its accelerators. On the way it adds them to held
    // and keeps the earliest validUntil, so the timer below follows the rule that expires first.
    const auto keysOf = [&](const Focus& focus) {
        const KeyHold hold = engine.hold(focus);
        validUntil = std::min(validUntil, hold.validUntil);
        QStringList list;
        for (const HeldKey& key : hold.keys) {
            for (const auto& accelerator : accelerators(key)) {
                held[accelerator] = HeldKey{key.code, key.mods, false};
                list << q(accelerator);
            }
        }
        return list;
    };
    QMap<QString, QStringList> apps;
    const std::set<std::string> listed = options_.listedApps ? options_.listedApps() : std::set<std::string>{};
    for (const auto& id : listed) {
        const QStringList keys = keysOf(Focus{id, kNoWindow, options_.entries->isTerminal(id, {})});
        apps[q(id)] = keys;
        // A window says its StartupWMClass, not the entry's id.
        if (const auto entry = options_.entries->find(id); entry && !entry->startupWMClass.empty())
            apps[q(entry->startupWMClass)] = keys;
    }
    const Focus focus = platform_->focus();
    // Window 0 means that nothing is focused, and then there are no keys for a window of its own.
    const QStringList windowKeys = focus.window ? keysOf(focus) : QStringList{};
    // The rule for applications that are not listed, asked with no application and no real window.
    const QStringList everywhere = keysOf(Focus{std::nullopt, kNoWindow, false});

    // A text form of all rules, used only to see whether they changed. One application holding
    // Return in window 42 could read "org.example.App:Return;|42:Return|". QMap keeps its keys
    // sorted, so equal rules give equal text.
    std::string summary;
    for (auto it = apps.begin(); it != apps.end(); ++it) summary += it.key().toStdString() + ":" + it.value().join(',').toStdString() + ";";
    summary += "|" + std::to_string(focus.window) + ":" + windowKeys.join(',').toStdString() + "|" +
               everywhere.join(',').toStdString();
    bool send;
    {
        std::lock_guard<std::mutex> g(m_);
        // Keys of an older rule stay known: their event may still be on its way.
        for (auto& [accelerator, key] : held) held_[accelerator] = key;
        send = summary != sentHold_;
        sentHold_ = summary;
    }
    if (send) client_->setHold(apps, focus.window, windowKeys, everywhere);

    // The answer changes by itself then (the send-through window closes): ask again.
    if (expiry_) expiry_->deleteLater();
    if (std::isfinite(validUntil)) {
        // A moment already past gives a wait of 0 rather than a negative one.
        const double wait = std::max(0.0, validUntil - platform_->now());
        auto* timer = new QTimer(client_.get());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, client_.get(), [this] { holdChanged(); });
        // Rounded up with 5 ms added, so the timer does not fire while the old answer still holds:
        // 0.0123 s becomes 13 + 5 = 18 ms.
        timer->start(int(std::ceil(wait * 1000)) + 5);
        expiry_ = timer;
    }
}

bool GnomeBackend::release(std::chrono::milliseconds limit) {
    {
        std::lock_guard<std::mutex> g(m_);
        // Set before the shell is asked, so a pushHold already queued returns early and does not
        // bring the keys back.
        released_ = true;
        // Forgetting the summary makes the push after resume() send the rules even when they are
        // the same as before.
        sentHold_.clear();
    }
    return client_->clearHold(int(limit.count()));
}

void GnomeBackend::resume() {
    {
        std::lock_guard<std::mutex> g(m_);
        released_ = false;
    }
    holdChanged();
}

void GnomeBackend::showStatusMenu(QMenu* menu) {
    menu_ = menu;
    if (!menu) return;
    for (QAction* action : menu->actions())
        QObject::connect(action, &QAction::changed, client_.get(), [this] { queueMenu(); });
    QObject::connect(client_.get(), &GnomeShellClient::menuActivated, client_.get(), [this](const QString& id) {
        if (!menu_) return;
        const auto actions = menu_->actions();
        const int index = id.toInt();
        // The shell may still show an older menu, so the index and the enabled state are checked
        // against the actions as they are now.
        if (index >= 0 && index < actions.size() && actions[index]->isEnabled()) actions[index]->trigger();
    });
    pushMenu();
}

// One user action can change several menu entries; the flag gathers their signals into one update.
// It is cleared before pushMenu, so a change after that queues a new one.
void GnomeBackend::queueMenu() {
    if (menuQueued_) return;
    menuQueued_ = true;
    QMetaObject::invokeMethod(client_.get(), [this] {
        menuQueued_ = false;
        pushMenu();
    }, Qt::QueuedConnection);
}

void GnomeBackend::pushMenu() {
    if (!menu_ || status() != Status::working) return;
    std::vector<ShellMenuItem> items;
    const auto actions = menu_->actions();
    // The position serves as the item's id when it is activated. Separators and hidden actions are
    // sent too, with a flag, because skipping them would shift the positions of those that follow.
    for (int i = 0; i < actions.size(); ++i) {
        const QAction* a = actions[i];
        // The flags combine: an enabled, visible entry with a tick carries checkable and checked
        // together, and a plain one carries 0.
        quint32 flags = 0;
        if (a->isSeparator()) flags |= ShellMenuItem::separator;
        if (a->isCheckable()) flags |= ShellMenuItem::checkable;
        if (a->isChecked()) flags |= ShellMenuItem::checked;
        if (!a->isEnabled()) flags |= ShellMenuItem::disabled;
        if (!a->isVisible()) flags |= ShellMenuItem::hidden;
        items.push_back({QString::number(i), a->text(), flags});
    }
    client_->setMenu(menu_->title().isEmpty() ? QStringLiteral("Z") : menu_->title(), items);
}

}  // namespace zanifa
