#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QPointer>

#include "FileLog.h"
#include "LLMError.h"
#include "WelcomeController.h"

// The settings window is its own layer; a build without it opens the welcome window instead.
#if __has_include("SettingsController.h")
#define ZANIFA_HAVE_SETTINGS 1
#include "SettingsController.h"
#else
#define ZANIFA_HAVE_SETTINGS 0
#endif

class QAction;
class QMenu;
class QObject;
class QSystemTrayIcon;
class QTimer;

namespace zanifa {

class Flow;
class GuardProcess;
class HUD;
class KeyLedger;
class OpenAILLM;
class SettingsSnapshot;
class Tap;
class Workspace;

// The tray program: builds the engine with the desktop's seams, waits for keyboard access and
// installs the tap, and owns the status menu and the windows. Lives on the Qt main thread for
// the life of the process; needs the QApplication to exist.
class App {
public:
    App();
    ~App();

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The launch sequence; called once, after the QApplication exists.
    void launch();

    // Installs the tap once keyboard access is there; true once it is installed.
    bool installTap();
    // Shows the access line and retries installTap() every 2 s until it succeeds.
    void waitForTrust();

    void buildMenu();
    void refreshMenu();

    void toggleEnabled();
    void toggleAuto();
    void showSettings();
    void showWelcome();
    // The settings window at the Model pane with the key field focused.
    void showKeyField();
    // What keeps Zanifa from fixing, for the tray: "No API key" or the last run's error.
    std::optional<std::string> trayWarning() const;
    QAction* warningItem() const { return warningItem_; }
    // The keyboard access check: the live state in a dialog.
    void openAccess();

    // The live keyboard access state and, when something is missing, what to do about it.
    std::string accessReport() const;
    // The status item's letter for the current language and switch state.
    static std::string initial(bool enabled);

    // For tests and the single-instance hand-over.
    QMenu* menu() const { return menu_; }
    QAction* accessItem() const { return accessItem_; }
    QAction* enabledItem() const { return enabledItem_; }
    QAction* autoItem() const { return autoItem_; }
    QAction* hotkeyItem() const { return hotkeyItem_; }
    QSystemTrayIcon* statusItem() const { return statusItem_; }
    WelcomeController& welcome() { return welcome_; }
    bool waitingForTrust() const;
    bool tapInstalled() const;
    // The tap, once made (for the stop and continue signals).
    Tap* tap() const { return tap_.get(); }

private:
    QObject* context() const;
    void runEnded(const std::optional<LLMError>& error);
    // Learns in the background whether the address in use needs a key that is not stored.
    void checkKey();
    void keyChecked(bool missing);
    void refreshTray();

    FileLog flog_;
    std::shared_ptr<HUD> hud_;
    WelcomeController welcome_;
#if ZANIFA_HAVE_SETTINGS
    std::unique_ptr<SettingsController> settings_;
#endif
    std::unique_ptr<QObject> context_;  // receiver of queued calls and timer ticks
    std::shared_ptr<KeyLedger> ledger_;
    std::shared_ptr<SettingsSnapshot> settingsSnapshot_;
    std::shared_ptr<OpenAILLM> openai_;
    std::shared_ptr<Workspace> workspace_;
    std::unique_ptr<Flow> flow_;
    QSystemTrayIcon* statusItem_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* enabledItem_ = nullptr;
    QAction* autoItem_ = nullptr;
    QAction* hotkeyItem_ = nullptr;
    QAction* accessItem_ = nullptr;
    std::unique_ptr<GuardProcess> guard_;
    std::unique_ptr<Tap> tap_;  // after flow_: its thread calls the engine, so it ends first
    QPointer<QTimer> retryTimer_;
    bool installed_ = false;
    QAction* warningItem_ = nullptr;
    bool trayShown_ = true;
    std::optional<bool> keyMissing_;  // none until the key store has answered
    bool noKeyShown_ = false;           // the key field was opened for a run without a key
    bool openWhenKeyMissing_ = false;   // no tray: the first key check opens the settings
    std::optional<std::string> lastError_;
};

}  // namespace zanifa
