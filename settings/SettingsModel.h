#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "AppInfo.h"
#include "ConnectionCheck.h"
#include "ModelCatalogue.h"
#include "PromptPresets.h"
#include "Provider.h"
#include "SettingsTab.h"
#include "Shortcut.h"
#include "Stats.h"
#include "Trigger.h"

class QTimer;

namespace zanifa {

class RecordingMonitor;
class RunningApps;

// The one object behind the settings window: an editable copy of every setting that writes each
// change straight through to the settings file (the API key, after a pause in typing, to the key
// store), plus the window state that is not stored. Lives on the UI thread; every call is made
// there. Each observable field has its own change signal, and changed() follows any of them.
//
// A model made with preview = true never writes the settings file, the key store or the
// templates, and answers info() from a fixed sample table, so rendered pictures are the same on
// every machine.
class SettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QStringList disabledApps READ disabledApps WRITE setDisabledApps NOTIFY disabledAppsChanged)
    Q_PROPERTY(bool showSaveTemplate READ showSaveTemplate WRITE setShowSaveTemplate NOTIFY showSaveTemplateChanged)
    Q_PROPERTY(QString baseURL READ baseURL WRITE setBaseURL NOTIFY baseURLChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(bool keyStored READ keyStored WRITE setKeyStored NOTIFY keyStoredChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(double temperature READ temperature WRITE setTemperature NOTIFY temperatureChanged)
    Q_PROPERTY(double timeout READ timeout WRITE setTimeout NOTIFY timeoutChanged)
    Q_PROPERTY(bool advancedOpen READ advancedOpen WRITE setAdvancedOpen NOTIFY advancedOpenChanged)
    Q_PROPERTY(bool autoOn READ autoOn WRITE setAutoOn NOTIFY autoOnChanged)
    Q_PROPERTY(bool answerGuard READ answerGuard WRITE setAnswerGuard NOTIFY answerGuardChanged)
    Q_PROPERTY(qint64 minWords READ minWords WRITE setMinWords NOTIFY minWordsChanged)
    Q_PROPERTY(bool recording READ recording WRITE setRecording NOTIFY recordingChanged)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(QStringList apps READ apps WRITE setApps NOTIFY appsChanged)
    Q_PROPERTY(QString checkInput READ checkInput WRITE setCheckInput NOTIFY checkInputChanged)
    Q_PROPERTY(bool showModels READ showModels WRITE setShowModels NOTIFY showModelsChanged)

public:
    // The pause in typing after which the API key is saved.
    static constexpr int keySaveDelayMs = 600;

    explicit SettingsModel(bool preview = false, QObject* parent = nullptr);
    ~SettingsModel() override;

    bool persist() const { return persist_; }
    bool loading() const { return loading_; }

    // Called after a change the status menu shows (enabled, autoOn, baseURL, model, trigger,
    // shortcut). Set by the owner; does nothing until then.
    std::function<void()> onChange = [] {};
    // Shows the welcome window. Set by the owner.
    std::function<void()> openWelcome = [] {};

    // Fields. Setting a stored field writes it through, except while loading or without persist.
    SettingsTab tab() const { return tab_; }
    void setTab(SettingsTab value);
    bool enabled() const { return enabled_; }
    void setEnabled(bool value);
    QStringList disabledApps() const { return disabledApps_; }
    void setDisabledApps(const QStringList& value);
    const std::vector<PromptPreset>& userPresets() const { return userPresets_; }
    void setUserPresets(const std::vector<PromptPreset>& value);
    const std::optional<LastEdit>& last() const { return last_; }
    void setLast(const std::optional<LastEdit>& value);
    TodayStats today() const { return today_; }
    void setToday(TodayStats value);
    bool showSaveTemplate() const { return showSaveTemplate_; }
    void setShowSaveTemplate(bool value);
    Provider provider() const { return provider_; }
    // Changes only the picker's value; the picker itself goes through select().
    void setProvider(Provider value);
    QString baseURL() const { return baseURL_; }
    void setBaseURL(const QString& value);
    QString apiKey() const { return apiKey_; }
    // Schedules the key save (0.6 s after the last change).
    void setApiKey(const QString& value);
    bool keyStored() const { return keyStored_; }
    void setKeyStored(bool value);
    QString model() const { return model_; }
    void setModel(const QString& value);
    double temperature() const { return temperature_; }
    void setTemperature(double value);
    double timeout() const { return timeout_; }
    void setTimeout(double value);
    bool advancedOpen() const { return advancedOpen_; }
    void setAdvancedOpen(bool value);
    bool autoOn() const { return autoOn_; }
    bool answerGuard() const { return answerGuard_; }
    void setAutoOn(bool value);
    void setAnswerGuard(bool value);
    qint64 minWords() const { return minWords_; }
    void setMinWords(qint64 value);
    Trigger trigger() const { return trigger_; }
    void setTrigger(Trigger value);
    Shortcut shortcut() const { return shortcut_; }
    void setShortcut(const Shortcut& value);
    bool recording() const { return recording_; }
    // The look only: startRecording() is the way to record.
    void setRecording(bool value);
    const std::optional<QString>& shortcutError() const { return shortcutError_; }
    void setShortcutError(const std::optional<QString>& value);
    QString prompt() const { return prompt_; }
    void setPrompt(const QString& value);
    QStringList apps() const { return apps_; }
    void setApps(const QStringList& value);
    const QList<AppInfo>& runningApps() const { return runningApps_; }
    void setRunningApps(const QList<AppInfo>& value);
    const std::optional<PromptPreset>& pendingPreset() const { return pendingPreset_; }
    void setPendingPreset(const std::optional<PromptPreset>& value);
    const CheckState& check() const { return check_; }
    void setCheck(const CheckState& value);
    QString checkInput() const { return checkInput_; }
    void setCheckInput(const QString& value);
    bool showModels() const { return showModels_; }
    void setShowModels(bool value);
    const ModelsState& modelsState() const { return modelsState_; }
    void setModelsState(const ModelsState& value);

    // The address needs a key and none is stored: nothing can be fixed yet.
    bool needsKey() const;
    // What is wrong with the typed address, or none; such an address is not stored.
    std::optional<QString> baseURLProblem() const { return addressProblem(baseURL_); }
    static std::optional<QString> addressProblem(const QString& typed);
    // The address to store for a typed one: trimmed, and a loopback one without a scheme gets http://.
    static QString storedAddress(const QString& typed);
    // Opens the Model pane with the key field focused.
    void showKeyField();

    // Why the settings cannot be saved (the file and the reason), or empty while they can.
    QString saveProblem() const { return saveProblem_; }
    void refreshSaveProblem();

    // The local servers (Ollama, LM Studio) that answered their model list on the loopback, with
    // the first model each offers. Asked in the background at every reload of a live model.
    std::optional<QString> runningLocalModel(Provider p) const;
    // Asks the given addresses (by default 127.0.0.1:11434 and 127.0.0.1:1234).
    void probeLocalServers(const QList<QPair<Provider, QString>>& addresses = defaultLocalServers());
    static QList<QPair<Provider, QString>> defaultLocalServers();

    // Stored as "appearance": "system" (the desktop's), "light" or "dark"; applied at once.
    QString appearance() const { return appearance_; }
    void setAppearance(const QString& raw);
    // Stored as "language": "system", "en" or "ru"; applies from the next start.
    QString language() const { return language_; }
    void setLanguage(const QString& raw);
    // The autostart entry's real state; switching writes or removes it.
    bool startAtLogin() const { return startAtLogin_; }
    void setStartAtLogin(bool on);
    // Opens the log file with the desktop's viewer for text files.
    void openLog();
    // Every stored setting back to its default; the keys, the templates, the window's frame and
    // the welcome mark stay.
    void resetToDefaults();

    // Operations.
    void reload();
    void refreshRunning();
    // Switches the provider: its address (for custom the one typed last), its key, and a
    // recommended model in place of the old provider's.
    void select(Provider newProvider);
    // Saves an edit of the API key now; without one since the last load or save, does nothing.
    void flushKey();
    std::optional<PromptPreset> currentPreset() const;
    void choosePreset(const QString& id);
    void saveTemplate(const QString& name);
    void deleteTemplate(const QString& id);
    AppInfo info(const QString& id);
    QStringList visibleApps();
    void setApp(const QString& id, bool enabled);
    void addApp(const QString& id);
    void removeApp(const QString& id);
    // The chooser of installed applications; the chosen one is added.
    void pickApp();
    // What pickApp() does with the chosen file: adds the id of a *.desktop file, ignores others.
    void addAppFromFile(const QString& path);
    void loadModels();
    void runCheck();
    void startRecording();
    void stopRecording();
    // One key-down while recording: a positional virtual key code and Qt's modifiers
    // (Ctrl → command, Alt → option, Meta → control, Shift → shift; others ignored).
    void record(int64_t code, Qt::KeyboardModifiers flags);

    // Sample content for rendered pictures (meant for preview models).
    static QList<AppInfo> sampleRunningApps();
    void fillSampleRunningApps() { setRunningApps(sampleRunningApps()); }
    // Every built-in messenger in the list (the marketing pictures).
    void listAllDefaultApps();

    // The running applications live models list and follow: the desktop's, or none (nothing
    // listed). Models made before the call keep theirs; preview models never use one.
    static void useRunningApps(std::shared_ptr<RunningApps> apps);

    // Waits until key writes handed to the background have finished (at most timeoutMs).
    // The application calls it before it exits; tests use it to read the key store.
    static bool waitForKeyWrites(int timeoutMs);
    // Replaces the key store write of flushKey() (tests count the writes); none restores it.
    static void setKeyWriterForTesting(std::function<void(const std::string& key)> writer);

signals:
    void changed();
    void tabChanged();
    void enabledChanged();
    void disabledAppsChanged();
    void userPresetsChanged();
    void lastChanged();
    void todayChanged();
    void showSaveTemplateChanged();
    void providerChanged();
    void baseURLChanged();
    void apiKeyChanged();
    void keyStoredChanged();
    void modelChanged();
    void temperatureChanged();
    void timeoutChanged();
    void advancedOpenChanged();
    void autoOnChanged();
    void answerGuardChanged();
    void minWordsChanged();
    void triggerChanged();
    void shortcutChanged();
    void recordingChanged();
    void shortcutErrorChanged();
    void promptChanged();
    void appsChanged();
    void runningAppsChanged();
    void pendingPresetChanged();
    void checkChanged();
    void checkInputChanged();
    void showModelsChanged();
    void modelsStateChanged();
    void preferencesChanged();  // appearance, language, start at login
    void localServersChanged();
    void saveProblemChanged();
    // The key field should take the focus (the Model pane is shown).
    void keyFieldWanted();

private:
    bool writes() const { return persist_ && !loading_; }
    void announce();
    void scheduleKeySave();
    // Shows the key stored for the address in use, read in the background.
    void loadKey();
    // A check result describes the address, model and key it ran with: any change drops it.
    void dropCheck();
    void fillPreview();
    void refreshStats();
    void saveShortcut();
    void installObservers();
    AppInfo lookUp(const QString& id) const;
    static QList<AppInfo> sortedByName(QList<AppInfo> list);

    const bool persist_;
    bool loading_ = true;

    SettingsTab tab_ = SettingsTab::overview;
    bool enabled_ = true;
    QStringList disabledApps_;
    std::vector<PromptPreset> userPresets_;
    std::optional<LastEdit> last_;
    TodayStats today_{};
    bool showSaveTemplate_ = false;
    Provider provider_ = Provider::openrouter;
    QString baseURL_;
    QString apiKey_;
    bool keyStored_ = false;
    QString model_;
    double temperature_ = 0.2;
    double timeout_ = 15;
    bool advancedOpen_ = false;
    bool autoOn_ = true;
    bool answerGuard_ = true;
    qint64 minWords_ = 4;
    Trigger trigger_ = Trigger::enter;
    Shortcut shortcut_;
    bool recording_ = false;
    std::optional<QString> shortcutError_;
    std::unique_ptr<RecordingMonitor> recMonitor_;
    QString prompt_;
    QStringList apps_;
    QList<AppInfo> runningApps_;
    std::optional<PromptPreset> pendingPreset_;
    CheckState check_;
    int checkRun_ = 0;  // counts the changes that make a running check's result stale
    QString checkInput_;
    QString appearance_ = QStringLiteral("system");
    QString language_ = QStringLiteral("system");
    bool startAtLogin_ = false;
    QHash<int, QString> localModels_;
    QString saveProblem_;
    int prefsObserver_ = -1;  // Provider → its first model, for the servers that answered
    bool showModels_ = false;
    ModelsState modelsState_;
    QTimer* keyWork_ = nullptr;
    bool keyEdited_ = false;
    int keyLoad_ = 0;  // the key read that may still set the field  // the key field changed since it was loaded or saved
    QHash<QString, AppInfo> infoCache_;
    QList<QMetaObject::Connection> observers_;
    std::shared_ptr<RunningApps> running_;
    int runningObserver_ = -1;
};

}  // namespace zanifa
