#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "DesktopBackend.h"

namespace zanifa {

class FocusTracker;

// KDE Plasma's Wayland session: KWin's global shortcuts hold exactly the keys the engine would
// swallow now (kept equal to the engine's answer on its own thread), a KWin script of ours tells
// the focused window, fake input types, data control is the clipboard.
class KWinBackend : public DesktopBackend {
public:
    struct Options {
        std::string waylandDisplay;  // empty: WAYLAND_DISPLAY
        std::string bus;             // the session bus address; empty: the session's
        std::string script;          // the focus script; empty: the installed one
        std::string runtimeDir;      // where the script's copy goes; empty: XDG_RUNTIME_DIR
        std::shared_ptr<FocusTracker> tracker;  // null: FocusTracker::shared()
        std::shared_ptr<HUDPresenter> hud;      // null: none is shown
        std::function<void(const std::string&)> log;
        // Where the names of the keys held now are kept, one a line, for whoever watches; empty:
        // nowhere.
        std::string recordPath;
    };

    // None when KWin's Wayland server or session bus cannot be reached, or it offers no data
    // control; `why` says which.
    static std::unique_ptr<KWinBackend> create(Options options, std::string* why = nullptr);
    ~KWinBackend() override;

    Backend kind() const override { return Backend::kwin; }
    std::shared_ptr<Clipboard> clipboard() override;
    std::shared_ptr<KeySender> keys() override;
    std::shared_ptr<Platform> platform() override;
    std::shared_ptr<HUDPresenter> hud() override;

    // Fake input first (without it a key the engine passes could not go on), then the shortcuts
    // (what a killed run left made inactive) and the focus script.
    bool install(Engine engine) override;
    Status status() const override;
    std::string reason() const override;
    bool hotkeyTaken() const override;
    void setHotkeyTakenObserver(std::function<void(bool taken)> observer) override;
    void setFocusObserver(std::function<void(const Focus& focus)> observer) override;

    void holdChanged() override;
    void settingsChanged() override;
    bool release(std::chrono::milliseconds limit) override;
    void resume() override;

    // The keys held now, by their shortcut names; and a wait until they follow every change asked
    // for so far (false when `limit` passed first).
    std::set<std::string> heldKeys() const;
    bool settle(std::chrono::milliseconds limit);

    // The keys a run of ours left active in KWin made inactive and its actions removed (for the
    // guardian, with the session bus of the run it watched); the number of actions found.
    static int cleanUp(const std::string& bus);

    struct Core;

private:
    explicit KWinBackend(std::shared_ptr<Core> core);
    std::shared_ptr<Platform> makePlatform();
    std::shared_ptr<Core> core_;
    std::shared_ptr<KeySender> keys_;
    std::shared_ptr<Platform> platform_;
};

}  // namespace zanifa
