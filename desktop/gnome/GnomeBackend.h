#pragma once

#include <QDBusConnection>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "DesktopBackend.h"
#include "GnomeShellClient.h"

class QMenu;
class QTimer;

namespace zanifa {

class DesktopEntries;
class FocusTracker;
class GnomeClipboard;
class GnomeHud;
class GnomeKeys;
class GnomePlatform;

// GNOME Shell on Wayland through our Shell extension: the extension holds the keys the engine
// would swallow (it picks the set at each focus change itself, from the rules handed to it
// here), tells of every held key and focus change, sends keys and shows the HUD. The clipboard
// goes through XWayland's bridge, where an X owner keeps every type.
class GnomeBackend : public DesktopBackend {
public:
    struct Options {
        QDBusConnection bus = QDBusConnection::sessionBus();
        std::function<void(const std::string&)> log;
        // The listed applications' ids (the settings).
        std::function<std::set<std::string>()> listedApps;
        std::shared_ptr<DesktopEntries> entries;  // null: DesktopEntries::shared()
        std::shared_ptr<FocusTracker> tracker;    // null: FocusTracker::shared()
    };

    explicit GnomeBackend(Options options);
    ~GnomeBackend() override;

    Backend kind() const override { return Backend::gnome; }
    std::shared_ptr<Clipboard> clipboard() override;
    std::shared_ptr<KeySender> keys() override;
    std::shared_ptr<Platform> platform() override;
    std::shared_ptr<HUDPresenter> hud() override;

    bool install(Engine engine) override;
    Status status() const override;
    std::string reason() const override;
    bool hotkeyTaken() const override { return false; }
    void setHotkeyTakenObserver(std::function<void(bool)>) override {}
    void setFocusObserver(std::function<void(const Focus& focus)> observer) override;
    void holdChanged() override;
    void settingsChanged() override { holdChanged(); }
    bool release(std::chrono::milliseconds limit) override;
    void resume() override;

    // The shell has no tray: the top bar shows this menu, kept up to date with its actions.
    void showStatusMenu(QMenu* menu) override;

    // The focused window as the engine sees it (the application id resolved as on X11).
    Focus focus() const;
    GnomeShellClient& client() { return *client_; }

    // An accelerator for a held key; one per modifier combination when it takes any.
    static std::vector<std::string> accelerators(const HeldKey& key);

private:
    void onFocus(const ShellFocus& shell);
    void onKeyGrabbed(const QString& accelerator, quint64 window);
    void pushHold();
    void pushMenu();
    void queueMenu();  // main thread
    void log(const std::string& line) const;

    Options options_;
    std::unique_ptr<GnomeShellClient> client_;
    std::shared_ptr<GnomePlatform> platform_;
    std::shared_ptr<GnomeKeys> keys_;
    std::shared_ptr<GnomeClipboard> clipboard_;
    std::shared_ptr<GnomeHud> hud_;
    Engine engine_;

    mutable std::mutex m_;
    Status status_ = Status::notInstalled;
    std::string reason_;
    bool released_ = false;
    std::function<void(const Focus&)> focusObserver_;
    std::map<std::string, HeldKey> held_;  // accelerator → key, as last handed to the shell
    std::string sentHold_;                 // what was last handed to the shell, to skip repeats

    bool holdQueued_ = false;
    QPointer<QTimer> expiry_;
    QPointer<QMenu> menu_;
    bool menuQueued_ = false;
};

}  // namespace zanifa
