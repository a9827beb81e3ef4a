#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DesktopBackend.h"
#include "Shortcut.h"

namespace zanifa {

class GuardProcess;
class HUD;
class KeyLedger;
class SystemClipboard;
class SystemKeys;
class SystemPlatform;
class Tap;
class Workspace;

// The X11 desktop: the tap's synchronous grabs decide every Return as it comes (nothing is held
// ahead of time), XTEST keys, the CLIPBOARD selection, the root window's active window, and the
// keyboard guard that keeps the keyboard usable should the whole process stand still. In a
// Wayland session without a backend of its own it serves the XWayland windows.
class X11Backend : public DesktopBackend {
public:
    struct Needs {
        std::function<void(const std::string&)> log;
        // The hotkey to grab, read on the tap thread from memory.
        std::function<std::optional<Shortcut>()> hotkey;
        // Told the guard's process and socket once it runs (for the reason of a lost connection).
        std::function<void(int pid, int socket)> guardStarted;
        // Only XWayland windows reach us: the reasons say so.
        bool xwaylandOnly = false;
        // Off in tests that must not start another process.
        bool startGuard = true;
    };

    // On the Qt main thread, after the QApplication exists (the HUD is a window).
    explicit X11Backend(Needs needs);
    ~X11Backend() override;  // the tap ends first: its thread calls the engine

    Backend kind() const override { return Backend::x11; }
    std::shared_ptr<Clipboard> clipboard() override;
    std::shared_ptr<KeySender> keys() override;
    std::shared_ptr<Platform> platform() override;
    std::shared_ptr<HUDPresenter> hud() override;
    std::shared_ptr<RunningApps> runningApps() override;

    // The engine of the first call is kept; later calls retry the grabs.
    bool install(Engine engine) override;
    Status status() const override;
    std::string reason() const override;
    bool hotkeyTaken() const override;
    void setHotkeyTakenObserver(std::function<void(bool taken)> observer) override;
    void setFocusObserver(std::function<void(const Focus& focus)> observer) override;
    // The grabs do not follow the hold set: every grabbed key is decided as it comes.
    void holdChanged() override {}
    void settingsChanged() override;
    bool release(std::chrono::milliseconds limit) override;
    void resume() override;


private:
    Needs needs_;
    std::shared_ptr<Workspace> workspace_;
    std::shared_ptr<KeyLedger> ledger_;
    std::shared_ptr<SystemClipboard> clipboard_;
    std::shared_ptr<SystemKeys> keys_;
    std::shared_ptr<SystemPlatform> platform_;
    std::shared_ptr<HUD> hud_;
    Engine engine_;
    bool engineSet_ = false;
    std::unique_ptr<GuardProcess> guard_;
    std::shared_ptr<std::function<void(bool)>> accessibilityNotice_;
    std::unique_ptr<Tap> tap_;  // last: it goes first
};

}  // namespace zanifa
