#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BackendProbe.h"
#include "Clipboard.h"
#include "Focus.h"
#include "HUDPresenter.h"
#include "KeyHold.h"
#include "KeySender.h"
#include "Mods.h"
#include "Platform.h"
#include "RunningApps.h"
#include "Verdict.h"

class QMenu;

namespace zanifa {

// One desktop's way of holding keys, sending keys, reading the focus and the clipboard and
// placing the HUD. The program makes one at start (the probe picks which), builds the engine on
// its seams, then install()s it with the engine's answers. Made and destroyed on the main thread.
class DesktopBackend {
public:
    enum class Status {
        notInstalled,  // install() not called yet, or not yet succeeded
        unavailable,   // the desktop refuses or lacks what is needed (see reason())
        grabsRefused,  // another program holds Return, keypad Enter or Esc
        working,
    };

    // What the engine answers, handed over at install().
    struct Engine {
        // Decides one held key; must answer at once (Flow::handleKey).
        std::function<Verdict(int64_t code, Mods mods, const Focus& focus)> decide;
        // The keys the engine would swallow now for a focus (Flow::keysToHold). A backend that
        // must grab keys ahead of time keeps its grabs equal to this set.
        std::function<KeyHold(const Focus& focus)> hold;
    };

    virtual ~DesktopBackend() = default;

    virtual Backend kind() const = 0;

    // The engine's seams; the same objects for the life of the backend. They outlive it: the
    // program ends the backend first (its threads call the engine), then the engine, whose last
    // run may still restore the clipboard, so each keeps alive what it needs.
    virtual std::shared_ptr<Clipboard> clipboard() = 0;
    virtual std::shared_ptr<KeySender> keys() = 0;
    virtual std::shared_ptr<Platform> platform() = 0;
    virtual std::shared_ptr<HUDPresenter> hud() = 0;
    // The applications with windows, for the settings window; none when this desktop cannot list
    // them (the program then shows the X11 windows, which XWayland has in a Wayland session).
    virtual std::shared_ptr<RunningApps> runningApps() { return nullptr; }

    // Starts holding keys. True once working (then every later call returns true at once);
    // false means "not yet": the program retries every 2 s and shows reason().
    virtual bool install(Engine engine) = 0;
    virtual Status status() const = 0;
    // Why keys cannot be held yet, in the current language; while working, empty or the note
    // that the hotkey is taken.
    virtual std::string reason() const = 0;
    virtual bool hotkeyTaken() const = 0;
    // Called on any thread whenever hotkeyTaken() changes, and where Enter or Esc can be refused
    // after install() (a global shortcut another program holds), whenever status() changes.
    virtual void setHotkeyTakenObserver(std::function<void(bool taken)> observer) = 0;
    // Called on any thread with each newly focused window; must return at once.
    virtual void setFocusObserver(std::function<void(const Focus& focus)> observer) = 0;

    // The engine's hold set may have changed (Flow's hold listener); must not block.
    virtual void holdChanged() = 0;
    // The settings changed (hotkey, apps, trigger): hold the keys they call for.
    virtual void settingsChanged() = 0;

    // The process is about to stop (SIGTSTP): let go of every held key within `limit`; false
    // when that did not happen in time. resume() holds them again.
    virtual bool release(std::chrono::milliseconds limit) = 0;
    virtual void resume() = 0;

    // Where the desktop has no tray, it shows the program's status menu its own way (items and
    // states as the menu's actions are now and later); elsewhere nothing.
    virtual void showStatusMenu(QMenu* menu) { (void)menu; }
};

}  // namespace zanifa
