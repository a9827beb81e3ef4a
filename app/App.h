#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QPointer>

#include "BackendProbe.h"
#include "DesktopBackend.h"
#include "DesktopBackends.h"
#include "FileLog.h"
#include "LLMError.h"
#include "SettingsController.h"
#include "WelcomeController.h"

class QAction;
class QMenu;
class QObject;
class QSystemTrayIcon;
class QTimer;

namespace zanifa {

class Flow;
class OpenAILLM;
class SettingsSnapshot;

// The tray program: makes the desktop backend the probe chose, builds the engine on its seams,
// waits for keyboard access and installs the backend, and owns the status menu and the windows.
// Lives on the Qt main thread for the life of the process; needs the QApplication to exist.
class App {
public:
    // The default is an X11 session's choice, made by makeDesktopBackend.
    explicit App(BackendChoice choice = {}, BackendMaker make = {});
    ~App();

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The launch sequence; called once, after the QApplication exists.
    void launch();

    // Installs the backend once keyboard access is there; true once it is installed.
    bool installBackend();
    // Shows the access line and retries installBackend() every 2 s until it succeeds.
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
    bool backendInstalled() const;
    // What the probe chose, as made (a backend this build lacks became X11 for XWayland windows).
    const BackendChoice& backendChoice() const { return choice_; }

private:
    // The keyboard access item's usual title.
    std::string accessTitle() const;
    QObject* context() const;
    void runEnded(const std::optional<LLMError>& error);
    // Learns in the background whether the address in use needs a key that is not stored.
    void checkKey();
    void keyChecked(bool missing);
    void refreshTray();

    FileLog flog_;
    BackendChoice choice_;
    BackendMaker make_;
    WelcomeController welcome_;
    std::unique_ptr<SettingsController> settings_;
    std::unique_ptr<QObject> context_;  // receiver of queued calls and timer ticks
    std::shared_ptr<SettingsSnapshot> settingsSnapshot_;
    std::shared_ptr<OpenAILLM> openai_;
    // Kept here so the HUD window goes on the main thread, after the engine.
    std::shared_ptr<HUDPresenter> hud_;
    std::unique_ptr<Flow> flow_;
    QSystemTrayIcon* statusItem_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* enabledItem_ = nullptr;
    QAction* autoItem_ = nullptr;
    QAction* hotkeyItem_ = nullptr;
    QAction* accessItem_ = nullptr;
    std::unique_ptr<DesktopBackend> backend_;  // after flow_: its threads call the engine, so it ends first
    QPointer<QTimer> retryTimer_;
    bool installed_ = false;
    bool observersSet_ = false;
    QAction* warningItem_ = nullptr;
    bool trayShown_ = true;
    std::optional<bool> keyMissing_;  // none until the key store has answered
    bool noKeyShown_ = false;           // the key field was opened for a run without a key
    bool openWhenKeyMissing_ = false;   // no tray: the first key check opens the settings
    std::optional<std::string> lastError_;
};

}  // namespace zanifa
