#include "X11Backend.h"

#include <cstdlib>

#include "Tap.h"  // before Xlib, whose Status macro it would meet

#include "FocusTracker.h"
#include "GuardProcess.h"
#include "HUD.h"
#include "KeyLedger.h"
#include "L10n.h"
#include "SystemClipboard.h"
#include "SystemKeys.h"
#include "SystemPlatform.h"
#include "Workspace.h"

namespace zanifa {

X11Backend::X11Backend(Needs needs)
    : needs_(std::move(needs)),
      workspace_(std::make_shared<Workspace>()),
      ledger_(std::make_shared<KeyLedger>()),
      clipboard_(std::make_shared<SystemClipboard>(needs_.log)),
      keys_(std::make_shared<SystemKeys>(ledger_)),
      platform_(std::make_shared<SystemPlatform>(nullptr, Workspace::windows(workspace_))),
      hud_(std::make_shared<HUD>(nullptr, [platform = platform_] { return platform->focusedPid(); })) {
    // The tap is made now so observers can be set before install(); its thread starts there.
    tap_ = std::make_unique<Tap>(
        [this](int64_t code, Mods mods, const Focus& focus) { return engine_.decide(code, mods, focus); },
        workspace_, ledger_, needs_.log, needs_.hotkey);
    // Whether a field's kind can be known at all, for whoever wonders why Enter copies the page.
    if (needs_.log) {
        accessibilityNotice_ = std::make_shared<std::function<void(bool)>>([log = needs_.log](bool listening) {
            log(listening ? "accessibility: listening" : "accessibility: no bus");
        });
        FocusTracker::shared()->whenStarted(accessibilityNotice_);
    }
}

X11Backend::~X11Backend() { tap_.reset(); }

std::shared_ptr<Clipboard> X11Backend::clipboard() { return clipboard_; }
std::shared_ptr<KeySender> X11Backend::keys() { return keys_; }
std::shared_ptr<Platform> X11Backend::platform() { return platform_; }
std::shared_ptr<HUDPresenter> X11Backend::hud() { return hud_; }
// The root window's applications, the tap's own view of them.
std::shared_ptr<RunningApps> X11Backend::runningApps() { return workspace_; }

bool X11Backend::install(Engine engine) {
    if (!engineSet_) {
        engine_ = std::move(engine);
        engineSet_ = true;
        // The guard keeps the keyboard usable should this whole process stand still. Without an
        // X display (a Wayland session without XWayland) it would only end at once.
        const char* display = std::getenv("DISPLAY");
        if (needs_.startGuard && display && *display) {
            guard_ = std::make_unique<GuardProcess>();
            std::string why;
            if (guard_->start(&why)) {
                tap_->setGuard(guard_->socket());
                if (needs_.guardStarted) needs_.guardStarted(guard_->pid(), guard_->socket());
            } else if (needs_.log) {
                needs_.log("guard: " + why);
            }
        }
    }
    workspace_->start();
    // A password field focused before the start is known once the tracker has looked: until
    // then a grabbed Return would copy it. Finding the bus and looking are bounded (2 s and
    // 3 s); past that the grabs come without the answer.
    FocusTracker::shared()->awaitStart(6.0);
    return tap_->install();
}

DesktopBackend::Status X11Backend::status() const {
    switch (tap_->status()) {
    case Tap::Status::notInstalled: return Status::notInstalled;
    case Tap::Status::noDisplay:
    case Tap::Status::noExtensions: return Status::unavailable;
    case Tap::Status::grabsRefused: return Status::grabsRefused;
    case Tap::Status::working: return Status::working;
    }
    return Status::notInstalled;
}

std::string X11Backend::reason() const {
    if (needs_.xwaylandOnly && tap_->status() == Tap::Status::noDisplay)
        return L10n::pick("This Wayland session has no XWayland display, and Zanifa has no way to its keyboard.",
                          "В этом сеансе Wayland нет дисплея XWayland, и доступа к клавиатуре у Занифы нет.");
    return tap_->reason();
}

bool X11Backend::hotkeyTaken() const { return tap_->hotkeyTaken(); }

void X11Backend::setHotkeyTakenObserver(std::function<void(bool)> observer) {
    tap_->setHotkeyTakenObserver(std::move(observer));
}

void X11Backend::setFocusObserver(std::function<void(const Focus&)> observer) {
    tap_->setActiveWindowObserver(std::move(observer));
}

void X11Backend::settingsChanged() { tap_->regrab(); }

bool X11Backend::release(std::chrono::milliseconds limit) { return tap_->release(limit); }

void X11Backend::resume() { tap_->grabAgain(); }

}  // namespace zanifa
