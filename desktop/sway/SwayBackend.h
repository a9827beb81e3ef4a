#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DesktopBackend.h"
#include "SwayTree.h"

namespace zanifa {

class DataControlClipboard;
class DesktopEntries;
class GuardLink;
class GuardProcess;
class FocusTracker;
class LayerOverlay;
class SwayBindings;
class SwayEvents;
class SwayIpc;
class SwayKeyRelay;
class VirtualKeyboard;
class WaylandConnection;
struct SwayParts;


// sway as the desktop: keys held with IPC bindings kept equal to the engine's hold set, sent
// through one virtual keyboard, the clipboard through data control, the focus from sway's window
// events, the HUD on a layer-shell overlay. The bindings are recorded in a file a guardian
// (zanifa-guard --sway) removes them by when this process dies or stops answering.
class SwayBackend : public DesktopBackend {
public:
    struct Options {
        std::string waylandDisplay;  // empty: WAYLAND_DISPLAY
        std::string swaySocket;      // empty: SWAYSOCK
        std::string recordPath;      // empty: SwayBindings::defaultRecordPath()
        std::shared_ptr<FocusTracker> tracker;     // null: FocusTracker::shared()
        std::shared_ptr<DesktopEntries> entries;   // null: DesktopEntries::shared()
        std::function<void(const std::string&)> log;
        // install() starts the guardian found next to the program (tests start their own).
        bool startGuard = false;
        // Told the guardian's process and socket once it runs.
        std::function<void(int pid, int socket)> guardStarted;
    };
    // None when the compositor or its IPC does not answer or lacks a protocol; `why` says which.
    static std::unique_ptr<SwayBackend> create(Options options, std::string* why = nullptr);
    ~SwayBackend() override;

    Backend kind() const override { return Backend::sway; }
    std::shared_ptr<Clipboard> clipboard() override;
    std::shared_ptr<KeySender> keys() override;
    std::shared_ptr<Platform> platform() override;
    std::shared_ptr<HUDPresenter> hud() override;
    std::shared_ptr<RunningApps> runningApps() override { return apps_; }

    bool install(Engine engine) override;
    Status status() const override;
    std::string reason() const override;
    bool hotkeyTaken() const override;
    void setHotkeyTakenObserver(std::function<void(bool taken)> observer) override;
    void setFocusObserver(std::function<void(const Focus& focus)> observer) override;
    void holdChanged() override;
    void settingsChanged() override { holdChanged(); }
    bool release(std::chrono::milliseconds limit) override;
    void resume() override;

    // The guardian's arguments after --pid and --fd: how it finds and removes our bindings.
    std::vector<std::string> guardArguments() const;
    // Answers the guardian's pings on `fd` (a stream socket) while the key decisions are not
    // stuck, and binds again when it says it removed our bindings. Takes the descriptor over.
    void watchGuard(int fd);

    // The bound keys, for tests.
    std::set<std::string> boundKeys() const;

private:
    SwayBackend() = default;
    void onBinding(const SwayBinding& binding);
    void holdLoop();
    void apply();
    // A key decision has taken too long: the guardian is not answered.
    bool stuck() const;

    std::shared_ptr<SwayParts> p_;
    std::unique_ptr<SwayEvents> events_;
    std::shared_ptr<KeySender> keys_;
    std::shared_ptr<Platform> platform_;
    std::shared_ptr<HUDPresenter> hud_;
    std::shared_ptr<RunningApps> apps_;
    Options options_;

    Engine engine_;
    std::function<void(bool)> hotkeyObserver_;
    std::function<void(const Focus&)> focusObserver_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool installed_ = false;
    bool dirty_ = false;
    bool stopping_ = false;
    bool released_ = false;        // asked to let go of every key
    bool releasedApplied_ = false; // and done so
    bool hotkeyTaken_ = false;
    double validUntil_ = 0;        // Platform clock; re-ask then
    uint64_t generation_ = 0;      // bumps on every apply()
    std::set<std::string> wantedKeys_;
    double decidingSince_ = 0;     // Platform clock; 0 while no decision runs
    bool bindWhenDecided_ = false; // the guardian removed our bindings while a decision hung
    std::thread holdThread_;
    std::unique_ptr<GuardProcess> guard_;
    std::unique_ptr<GuardLink> guardLink_;
};

}  // namespace zanifa
