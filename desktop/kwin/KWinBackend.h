#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
        std::shared_ptr<HUDPresenter> hud;      // null: ours on a layer-shell overlay
        std::function<void(const std::string&)> log;
        // Where the names of the keys held now are kept, one a line, for whoever watches; empty:
        // nowhere.
        std::string recordPath;
        // The guardian (zanifa-guard --kwin), which lets go of our shortcuts should this
        // process die or stand still; `guardStarted` is told its process and socket.
        bool startGuard = false;
        std::function<void(int pid, int socket)> guardStarted;
    };

    // None when KWin's Wayland server or session bus cannot be reached, or it offers no data
    // control or layer shell; `why` says which.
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

    // The guardian's arguments after --pid and --fd.
    std::vector<std::string> guardArguments() const;
    // Answers the guardian's pings on `fd` while no decision is stuck, and holds the keys again
    // when it says it let go of them for us. Takes the descriptor over.
    void watchGuard(int fd);

    struct Core;

private:
    explicit KWinBackend(std::shared_ptr<Core> core);
    std::shared_ptr<Platform> makePlatform();
    std::shared_ptr<Core> core_;
    std::shared_ptr<KeySender> keys_;
    std::shared_ptr<Platform> platform_;
};

}  // namespace zanifa
