/*
 * Holds the values behind the settings window and keeps them in step with the stored preferences,
 * the key store and the autostart entry. A setter drops an equal value, changes its field and
 * sends its signals; setters with a stored value then write it if writes() agrees. reload() and
 * fillPreview() feed the same setters with loading_ raised, so filling in is not taken for an
 * edit. The API key goes its own way: typing starts a timer and flushKey() passes the key on,
 * which has to happen before the address changes. Slow work runs on other threads and returns
 * through queued calls, where counters discard outdated answers.
 */
#include "SettingsModel.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include <QApplication>
#include <QCollator>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "AppChooser.h"
#include "Autostart.h"
#include "DesktopEntries.h"
#include "FileLog.h"
#include "Keychain.h"
#include "KeyMap.h"
#include "L10n.h"
#include "OpenAILLM.h"
#include "Prefs.h"
#include "RecordingMonitor.h"
#include "RunningApps.h"
#include "SampleApps.h"
#include "ShortcutGate.h"
#include "StatsSignal.h"
#include "Theme.h"

namespace zanifa {
namespace {

constexpr const char* defaultModelId = "google/gemini-2.5-flash-lite";
// Shaped like an OpenRouter key, 16 characters, and no key at all.
constexpr const char* previewKey = "sk-or-v1-preview";
// refreshRunning() uses this id to leave the program itself out of the list.
constexpr const char* ownId = "app.zanifa.Zanifa";
constexpr int listIconSize = 20;
constexpr int menuIconSize = 16;

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

QStringList toQList(const std::vector<std::string>& list) {
    QStringList out;
    out.reserve(int(list.size()));
    for (const auto& s : list) out.append(qs(s));
    return out;
}

nlohmann::json toJSON(const QStringList& list) {
    auto array = nlohmann::json::array();
    for (const QString& s : list) array.push_back(ss(s));
    return array;
}

QString openRouterURL() { return qs(defaultURL(Provider::openrouter).value_or("")); }

// Renders the icon into fixed pixmaps at size and twice the size. A null icon stays null, which
// lets lookUp() notice it and put the generic one in its place.
QIcon scaledCopy(const QIcon& icon, int size) {
    if (icon.isNull()) return {};
    QIcon copy;
    copy.addPixmap(icon.pixmap(size, size));
    copy.addPixmap(icon.pixmap(size * 2, size * 2));
    return copy;
}

QIcon genericApplicationIcon() {
    QIcon themed = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    return themed.isNull() ? SampleApps::genericIcon(listIconSize) : scaledCopy(themed, listIconSize);
}

// Key writes go to the key store's worker; this counts the ones not yet done.
struct KeyWrites {
    // Guards pending and testWriter, which are used from more than one thread.
    std::mutex m;
    std::condition_variable done;
    int pending = 0;
    std::function<void(const std::string&)> testWriter;
};

// One instance serves every model in the process. It is created on first use, and the language
// makes that initialisation thread-safe.
KeyWrites& keyWrites() {
    static KeyWrites w;
    return w;
}

void writeKey(const Keychain::Entry& entry, const std::string& key) {
    KeyWrites& w = keyWrites();
    std::function<void(const std::string&)> testWriter;
    {
        // The test writer is copied under the lock and called after it is released, so it may
        // itself call functions that take this mutex. pending goes up before the write is handed
        // over, so a wait that starts right afterwards already sees it.
        std::lock_guard<std::mutex> g(w.m);
        testWriter = w.testWriter;
        if (!testWriter) ++w.pending;
    }
    if (testWriter) {
        testWriter(key);
        return;
    }
    Keychain::setAsync(entry, key, [] {
        KeyWrites& k = keyWrites();
        {
            // With two writes under way pending goes 2, 1, 0, and just the last step satisfies
            // waitForKeyWrites(). The waiters are woken after the lock is released, so they can
            // take it at once.
            std::lock_guard<std::mutex> g(k.m);
            --k.pending;
        }
        k.done.notify_all();
    });
}

// The application's list of running applications; none until it gives one.
std::shared_ptr<RunningApps>& sharedRunningApps() {
    static std::shared_ptr<RunningApps> apps;
    return apps;
}

// Runs on a worker thread, then hands the result to the model on the UI thread, if it still exists.
template <typename Work, typename Publish>
void runInBackground(SettingsModel* model, Work work, Publish publish) {
    // The worker carries the guarded pointer without looking through it. The test and the use both
    // happen in the queued call on the application's thread, so the model cannot be deleted
    // between them.
    QPointer<SettingsModel> self(model);
    QThreadPool::globalInstance()->start([self, work, publish] {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result, publish] {
                if (self) publish(self.data(), result);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace

// The key timer has to exist before reload(), which stops it. The stored tab goes straight into
// the field, without a signal, and an unknown name falls back to the overview tab.
SettingsModel::SettingsModel(bool preview, QObject* parent) : QObject(parent), persist_(!preview) {
    if (auto raw = Prefs::getString("settingsPane")) {
        tab_ = settingsTabFromRaw(*raw).value_or(SettingsTab::overview);
    }
    prompt_ = qs(defaultPrompt());
    checkInput_ = qs(L10n::pick("hey can u send me teh file tomorow", "привет как дила чо делаеш вечеом"));

    keyWork_ = new QTimer(this);
    keyWork_->setSingleShot(true);
    keyWork_->setTimerType(Qt::PreciseTimer);
    keyWork_->setInterval(keySaveDelayMs);
    connect(keyWork_, &QTimer::timeout, this, &SettingsModel::flushKey);

    if (persist_) {
        reload();
    } else {
        fillPreview();
    }
    // The shared list is picked up here, so useRunningApps() has to be called before the model is
    // built. refreshRunning() and installObservers() both depend on it.
    if (persist_) running_ = sharedRunningApps();
    refreshRunning();
    installObservers();
}

// A key edit still waiting for the timer is not written here; the owner calls flushKey() first, as
// SettingsController does. An index below zero means that the observer was not registered.
SettingsModel::~SettingsModel() {
    for (const auto& c : observers_) disconnect(c);
    if (runningObserver_ >= 0 && running_) running_->removeObserver(runningObserver_);
    if (prefsObserver_ >= 0) Prefs::removeObserver(prefsObserver_);
    // A recording must not leave the live hotkey paused.
    if (recording_ || recMonitor_) stopRecording();
}

void SettingsModel::useRunningApps(std::shared_ptr<RunningApps> apps) { sharedRunningApps() = std::move(apps); }

// Returns at once when nothing is pending, and false when the time runs out first. Writes that
// went to the test writer are not counted.
bool SettingsModel::waitForKeyWrites(int timeoutMs) {
    KeyWrites& w = keyWrites();
    std::unique_lock<std::mutex> g(w.m);
    return w.done.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return w.pending == 0; });
}

// An empty function switches back to the real key store.
void SettingsModel::setKeyWriterForTesting(std::function<void(const std::string& key)> writer) {
    KeyWrites& w = keyWrites();
    std::lock_guard<std::mutex> g(w.m);
    w.testWriter = std::move(writer);
}

void SettingsModel::announce() { emit changed(); }

// Fields without a stored value.
#define ZANIFA_PLAIN_SETTER(Name, member, Type, signal) \
    void SettingsModel::Name(Type value) {               \
        if (member == value) return;                     \
        member = value;                                  \
        emit signal();                                   \
        announce();                                      \
    }

// Each generated setter changes the field before it signals, so a slot reads the new value. The
// early return for an equal value also ends loops, such as the sheet and the model lowering the
// same flag in turn.
ZANIFA_PLAIN_SETTER(setUserPresets, userPresets_, const std::vector<PromptPreset>&, userPresetsChanged)
ZANIFA_PLAIN_SETTER(setLast, last_, const std::optional<LastEdit>&, lastChanged)
ZANIFA_PLAIN_SETTER(setToday, today_, TodayStats, todayChanged)
ZANIFA_PLAIN_SETTER(setShowSaveTemplate, showSaveTemplate_, bool, showSaveTemplateChanged)
ZANIFA_PLAIN_SETTER(setKeyStored, keyStored_, bool, keyStoredChanged)
ZANIFA_PLAIN_SETTER(setAdvancedOpen, advancedOpen_, bool, advancedOpenChanged)
ZANIFA_PLAIN_SETTER(setRecording, recording_, bool, recordingChanged)
ZANIFA_PLAIN_SETTER(setShortcutError, shortcutError_, const std::optional<QString>&, shortcutErrorChanged)
ZANIFA_PLAIN_SETTER(setPendingPreset, pendingPreset_, const std::optional<PromptPreset>&, pendingPresetChanged)
ZANIFA_PLAIN_SETTER(setCheck, check_, const CheckState&, checkChanged)
ZANIFA_PLAIN_SETTER(setCheckInput, checkInput_, const QString&, checkInputChanged)
ZANIFA_PLAIN_SETTER(setShowModels, showModels_, bool, showModelsChanged)
ZANIFA_PLAIN_SETTER(setModelsState, modelsState_, const ModelsState&, modelsStateChanged)

#undef ZANIFA_PLAIN_SETTER

void SettingsModel::setRunningApps(const QList<AppInfo>& value) {
    // There is no test for an equal list, because AppInfo holds a QIcon and that has no equality
    // operator. Each call therefore signals.
    runningApps_ = value;
    emit runningAppsChanged();
    announce();
}

// No preference is written for the provider: reload() derives it from the stored address with
// detect().
void SettingsModel::setProvider(Provider value) {
    if (provider_ == value) return;
    provider_ = value;
    emit providerChanged();
    announce();
    dropCheck();
}

// Moving the counter on makes a check in progress outdated. If it started as run 4 and the address
// is then edited, the counter is 5 and runCheck() drops the answer of run 4.
void SettingsModel::dropCheck() {
    if (loading_) return;
    ++checkRun_;
    setCheck(CheckState::idle());
}

bool SettingsModel::needsKey() const {
    if (keyStored_) return false;
    // storedAddress() has to add the scheme first: parsed as typed, "localhost:1234/v1" would have
    // the scheme "localhost" and no host.
    const std::string host = ss(QUrl(storedAddress(baseURL_)).host());
    return !OpenAILLM::isLocalHost(host);
}

std::optional<QString> SettingsModel::addressProblem(const QString& typed) {
    const QString stored = storedAddress(typed);
    if (stored.isEmpty()) return std::nullopt;
    const QUrl url(stored, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The scheme alone is not enough: "http:host" has the scheme http but lacks the "://".
    if (!stored.contains(QLatin1String("://")) || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return qs(L10n::pick("The address needs http:// or https:// in front",
                             "Адрес должен начинаться с http:// или https://"));
    if (!url.isValid() || url.host().isEmpty())
        return qs(L10n::pick("This is not a web address", "Это не веб-адрес"));
    return std::nullopt;
}

QString SettingsModel::storedAddress(const QString& typed) {
    const QString trimmed = typed.trimmed();
    if (trimmed.contains(QLatin1String("://"))) return trimmed;
    // A local server is what one types without a scheme; it speaks plain HTTP.
    static const QRegularExpression loopback(QStringLiteral("^(localhost|127\\.[0-9.]+|\\[::1\\])(:[0-9]+)?(/.*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (loopback.match(trimmed).hasMatch()) return QStringLiteral("http://") + trimmed;
    return trimmed;
}

void SettingsModel::setAppearance(const QString& raw) {
    if (appearance_ == raw) return;
    appearance_ = raw;
    emit preferencesChanged();
    announce();
    if (!writes()) return;
    // The preference is written first because storedAppearance() on the next line reads it back.
    Prefs::set("appearance", ss(raw));
    Theme::setAppearance(Theme::storedAppearance());
}

void SettingsModel::setLanguage(const QString& raw) {
    if (language_ == raw) return;
    language_ = raw;
    emit preferencesChanged();
    announce();
    if (writes()) Prefs::set("language", ss(raw));
}

void SettingsModel::setStartAtLogin(bool on) {
    if (writes()) Autostart::setEnabled(on);
    // The switch shows what the file says, also when it could not be written.
    const bool now = persist_ ? Autostart::enabled() : on;
    // The signal goes out even without a change. If switching on fails, enabled() is still false
    // and equals the field, but the switch on screen already shows on and has to be set back.
    if (startAtLogin_ == now) {
        emit preferencesChanged();
        return;
    }
    startAtLogin_ = now;
    emit preferencesChanged();
    announce();
}

void SettingsModel::openLog() {
    const QString path = qs(FileLog::defaultPath());
    QFileInfo file(path);
    // A log not written yet: the folder it will be in.
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.exists() ? path : file.absolutePath()));
}

void SettingsModel::resetToDefaults() {
    if (!persist_) return;
    // reload() below discards an unsaved key edit, so the typed key is written first, under the
    // address it was typed for.
    flushKey();
    Prefs::update([](nlohmann::json& object) {
        nlohmann::json kept = nlohmann::json::object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const std::string& key = it.key();
            // These entries survive a reset and the rest go. The rfind() call with position 0
            // tests for a prefix, so "windowFrame.ZanifaSettings2" is kept. A new preference that
            // should outlive a reset has to be named here.
            if (key == "welcomed" || key == "userPresets" || key.rfind("windowFrame.", 0) == 0) kept[key] = it.value();
        }
        object = kept;
    });
    reload();
    Theme::setAppearance(Theme::Appearance::system);
    onChange();
}

QList<QPair<Provider, QString>> SettingsModel::defaultLocalServers() {
    return {{Provider::ollama, QStringLiteral("http://127.0.0.1:11434/v1")},
            {Provider::lmstudio, QStringLiteral("http://127.0.0.1:1234/v1")}};
}

// The map holds an entry just for servers found running, so no value means not running or not yet
// probed.
std::optional<QString> SettingsModel::runningLocalModel(Provider p) const {
    const auto it = localModels_.constFind(static_cast<int>(p));
    return it == localModels_.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// Each address is asked in its own background task, without a key, so the answers may arrive in
// any order.
void SettingsModel::probeLocalServers(const QList<QPair<Provider, QString>>& addresses) {
    for (const auto& [provider, address] : addresses) {
        const std::string base = ss(address);
        runInBackground(
            this, [base] { return fetchModels(base, ""); },
            [provider](SettingsModel* model, const ModelsState& state) {
                const int key = static_cast<int>(provider);
                // A server that answers with an empty model list counts as not running, since it
                // has no model to offer.
                const bool running = state.kind == ModelsState::Kind::loaded && !state.models.empty();
                const QString first = running ? qs(state.models.front().id) : QString();
                // Nothing is signalled when neither the running state nor the first model changed.
                // For a server that is still off, value() gives an empty string, which equals the
                // empty first.
                if (running == model->localModels_.contains(key) && model->localModels_.value(key) == first) return;
                if (running) model->localModels_.insert(key, first);
                else model->localModels_.remove(key);
                emit model->localServersChanged();
                model->announce();
            });
    }
}

// An empty text means that saving works.
void SettingsModel::refreshSaveProblem() {
    QString text;
    if (const auto problem = Prefs::saveProblem())
        text = qs(L10n::pick("Settings can't be saved to ", "Настройки не сохраняются в ") + problem->path + ": " +
                  problem->reason);
    if (text == saveProblem_) return;
    saveProblem_ = text;
    emit saveProblemChanged();
    announce();
}

void SettingsModel::showKeyField() {
    // The tab changes before the signal, so the pane with the field is the current one when focus
    // is asked for.
    setTab(SettingsTab::model);
    emit keyFieldWanted();
}

void SettingsModel::setTab(SettingsTab value) {
    if (tab_ == value) return;
    tab_ = value;
    emit tabChanged();
    announce();
    if (writes()) Prefs::set("settingsPane", rawValue(value));
}

void SettingsModel::setEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    emit enabledChanged();
    announce();
    if (!writes()) return;
    Prefs::set("enabled", value);
    onChange();
}

void SettingsModel::setDisabledApps(const QStringList& value) {
    if (disabledApps_ == value) return;
    disabledApps_ = value;
    emit disabledAppsChanged();
    announce();
    if (writes()) Prefs::set("appsDisabled", toJSON(value));
}

void SettingsModel::setBaseURL(const QString& value) {
    if (baseURL_ == value) return;
    baseURL_ = value;
    emit baseURLChanged();
    announce();
    dropCheck();
    // A half-typed address stays in the field but is not stored, so the last usable one remains in
    // the preferences. The earlier check result is dropped in either case, as it belonged to the
    // old address.
    if (!writes() || addressProblem(value)) return;
    Prefs::set("baseURL", ss(storedAddress(value)));
    // A second copy for the custom service, which select() brings back when the user returns to
    // it.
    if (provider_ == Provider::custom) Prefs::set("customBaseURL", ss(storedAddress(value)));
    onChange();
}

void SettingsModel::setApiKey(const QString& value) {
    if (apiKey_ == value) return;
    apiKey_ = value;
    emit apiKeyChanged();
    announce();
    // A key filled in by reload() or loadKey() is not an edit. Without this return flushKey()
    // would write it back to the key store.
    if (loading_) return;
    dropCheck();
    keyEdited_ = true;
    scheduleKeySave();
}

void SettingsModel::setModel(const QString& value) {
    if (model_ == value) return;
    model_ = value;
    emit modelChanged();
    announce();
    dropCheck();
    if (!writes()) return;
    // The field keeps the text as typed, and just the stored copy is trimmed.
    Prefs::set("model", ss(value.trimmed()));
    onChange();
}

void SettingsModel::setTemperature(double value) {
    if (temperature_ == value) return;
    temperature_ = value;
    emit temperatureChanged();
    announce();
    // std::round takes halves away from zero: 0.25 is stored as 0.3.
    if (writes()) Prefs::set("temperature", std::round(value * 10) / 10);
}

void SettingsModel::setTimeout(double value) {
    if (timeout_ == value) return;
    timeout_ = value;
    emit timeoutChanged();
    announce();
    if (writes()) Prefs::set("timeout", value);
}

void SettingsModel::setAutoOn(bool value) {
    if (autoOn_ == value) return;
    autoOn_ = value;
    emit autoOnChanged();
    announce();
    if (!writes()) return;
    Prefs::set("autoOn", value);
    onChange();
}

void SettingsModel::setAnswerGuard(bool value) {
    if (answerGuard_ == value) return;
    answerGuard_ = value;
    emit answerGuardChanged();
    if (writes()) Prefs::set("answerGuard", value);
}

void SettingsModel::setMinWords(qint64 value) {
    if (minWords_ == value) return;
    minWords_ = value;
    emit minWordsChanged();
    announce();
    if (writes()) Prefs::set("minWords", int64_t(value));
}

void SettingsModel::setTrigger(Trigger value) {
    if (trigger_ == value) return;
    trigger_ = value;
    emit triggerChanged();
    announce();
    if (!writes()) return;
    Prefs::set("trigger", rawValue(value));
    onChange();
}

void SettingsModel::setShortcut(const Shortcut& value) {
    if (shortcut_ == value) return;
    shortcut_ = value;
    emit shortcutChanged();
    announce();
    saveShortcut();
}

// Key code and modifiers are both written before onChange(), so a listener that reads the
// preferences finds a matching pair. record() calls this directly because it also saves an
// unchanged shortcut.
void SettingsModel::saveShortcut() {
    if (!writes()) return;
    Prefs::set("shortcutKeyCode", shortcut_.keyCode);
    Prefs::set("shortcutModifiers", shortcut_.mods.rawValue);
    onChange();
}

void SettingsModel::setPrompt(const QString& value) {
    if (prompt_ == value) return;
    prompt_ = value;
    emit promptChanged();
    announce();
    if (!writes()) return;
    const QString trimmed = value.trimmed();
    // A blank prompt is stored as the default prompt, while the editor itself stays blank.
    Prefs::setPrompt(trimmed.isEmpty() ? defaultPrompt() : ss(trimmed));
}

void SettingsModel::setApps(const QStringList& value) {
    if (apps_ == value) return;
    apps_ = value;
    emit appsChanged();
    announce();
    if (writes()) Prefs::set("apps", toJSON(value));
}

void SettingsModel::reload() {
    // A key write still on its way would otherwise be read back as the old key.
    waitForKeyWrites(2000);

    const QString storedBase = qs(Prefs::getString("baseURL").value_or(ss(openRouterURL())));
    // The key is looked up by address, so the stored address is read first. Unlike loadKey(), this
    // waits for the key store's answer.
    const QString storedKey = qs(Keychain::get(Keychain::entryOfAddress(ss(storedBase))));
    const QString storedModel = qs(Prefs::getString("model").value_or(defaultModelId));
    const double storedTemperature = Prefs::temperature();
    const double storedTimeout = Prefs::timeout();
    const bool storedAutoOn = Prefs::autoOn();
    const QString storedPrompt = qs(Prefs::prompt());
    const QStringList storedApps = toQList(Prefs::getStringList("apps").value_or(defaultApps()));
    const bool storedEnabled = Prefs::enabled();

    // From here to the matching reset the setters are filling in, not editing. Stopping the timer
    // and clearing keyEdited_ discards an unsaved key, so a caller that wants to keep it flushes
    // first, as resetToDefaults() does.
    loading_ = true;
    keyWork_->stop();
    keyEdited_ = false;
    setEnabled(storedEnabled);
    setUserPresets(persist_ ? UserPresets::load() : std::vector<PromptPreset>{});
    // Outdates an answer still on its way to loadKey(), which could otherwise replace the key set
    // below.
    ++keyLoad_;
    setBaseURL(storedBase);
    setProvider(detect(ss(storedBase)));
    setApiKey(storedKey);
    setKeyStored(!storedKey.isEmpty());
    setModel(storedModel);
    setTemperature(storedTemperature);
    setTimeout(storedTimeout);
    setAutoOn(storedAutoOn);
    setAnswerGuard(Prefs::answerGuard());
    setPrompt(storedPrompt);
    setApps(storedApps);
    setDisabledApps(toQList(Prefs::getStringList("appsDisabled").value_or(std::vector<std::string>{})));
    setMinWords(Prefs::minWords());
    setTrigger(Prefs::trigger());
    setShortcut(Shortcut{Prefs::shortcutKeyCode(), Mods(Prefs::shortcutModifiers())});
    setAppearance(qs(Theme::rawValue(Theme::storedAppearance())));
    {
        const std::string lang = Prefs::getString("language").value_or("system");
        // A stored language other than "en" or "ru", such as "de", is treated as "system".
        setLanguage(qs(lang == "en" || lang == "ru" ? lang : "system"));
    }
    loading_ = false;
    {
        const bool autostart = Autostart::enabled();
        // The field is set directly because setStartAtLogin() is the user's action and may write
        // the autostart entry.
        if (startAtLogin_ != autostart) {
            startAtLogin_ = autostart;
            emit preferencesChanged();
        }
    }

    // Reloading ends a recording in progress, so showing the window again also lets the live
    // hotkey work.
    stopRecording();
    refreshStats();
    setCheck(CheckState::idle());
    if (persist_) probeLocalServers();
}

// Fills in fixed values so that a preview does not depend on the user's settings.
void SettingsModel::fillPreview() {
    loading_ = true;
    setEnabled(true);
    setUserPresets({});
    setBaseURL(openRouterURL());
    setProvider(detect(ss(baseURL_)));
    setApiKey(QString::fromLatin1(previewKey));
    setKeyStored(true);
    setModel(QString::fromLatin1(defaultModelId));
    setTemperature(0.2);
    setTimeout(15);
    setAutoOn(true);
    setPrompt(qs(defaultPrompt()));
    const QStringList builtIn = toQList(defaultApps());
    // The last id is no sample and no built-in application, so it gives the list a row that is not
    // installed; visibleApps() hides such rows just for built-in ones.
    setApps(builtIn.mid(0, 4) << QStringLiteral("com.example.NotInstalled"));
    loading_ = false;

    setMinWords(4);
    setTrigger(Trigger::enter);
    setShortcut(Shortcut::defaultShortcut());
    // The fourth built-in application is switched off, so the preview shows both states of the
    // switch. The size test covers a shorter list.
    setDisabledApps(builtIn.size() > 3 ? QStringList{builtIn[3]} : QStringList{});
}

void SettingsModel::refreshStats() {
    setLast(Stats::last());
    setToday(Stats::today());
}

void SettingsModel::installObservers() {
    if (!persist_) return;
    if (running_) {
        QPointer<SettingsModel> self(this);
        // The refresh is queued to the application's thread because it changes fields and emits
        // signals. The guarded pointer covers a call that arrives after the model is gone.
        runningObserver_ = running_->addObserver([self] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self] {
                    if (self) self->refreshRunning();
                },
                Qt::QueuedConnection);
        });
    }
    observers_.append(connect(StatsSignal::instance(), &StatsSignal::changed, this, &SettingsModel::refreshStats));
    // Writes happen on any thread; the line in the window follows on this one.
    QPointer<SettingsModel> self(this);
    prefsObserver_ = Prefs::addObserver([self] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->refreshSaveProblem();
            },
            Qt::QueuedConnection);
    });
    // A problem that arose before the observer was added causes no notification, so the state is
    // read once here. Registering first leaves no gap in which a change could be missed.
    refreshSaveProblem();
}

// Starting a running timer restarts it, so the delay counts from the last keystroke. With 0.6 s,
// keys typed at 0, 0.4 and 0.8 s cause one write at 1.4 s.
void SettingsModel::scheduleKeySave() { keyWork_->start(); }

void SettingsModel::loadKey() {
    if (!persist_) return;
    const Keychain::Entry entry = Keychain::entryOfAddress(ss(storedAddress(baseURL_)));
    // Each load takes a new number. After two quick switches, numbered 3 and 4, the answer to 3 no
    // longer matches and is dropped.
    const int generation = ++keyLoad_;
    // Until the key store answers, the field shows no key of another provider.
    loading_ = true;
    // Clearing with loading_ raised does not count as an edit. Otherwise the next flush would
    // store an empty key for the new provider.
    setApiKey({});
    loading_ = false;
    setKeyStored(false);
    QPointer<SettingsModel> self(this);
    Keychain::getAsync(entry, [self, generation](std::string key) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, key] {
                // A later switch, or typing in the key field, wins over this answer.
                if (!self || self->keyLoad_ != generation || self->keyEdited_) return;
                self->loading_ = true;
                self->setApiKey(qs(key));
                self->loading_ = false;
                self->setKeyStored(!key.empty());
            },
            Qt::QueuedConnection);
    });
}

// Writes a pending key edit at once. It may be called at any time: without an edit it does no more
// than stop the timer, and a second call in a row writes nothing.
void SettingsModel::flushKey() {
    keyWork_->stop();
    if (!persist_) return;
    // Unedited, the field shows what the key store gave: writing it back could only lose a key
    // that a locked or absent key store failed to hand over.
    if (!keyEdited_) return;
    keyEdited_ = false;
    const QString trimmed = apiKey_.trimmed();
    // The entry is chosen by the address in the field now, which is why select() flushes before it
    // changes the address. A blank field writes an empty key.
    writeKey(Keychain::entryOfAddress(ss(baseURL_)), ss(trimmed));
    setKeyStored(!trimmed.isEmpty());
    // The tray shows whether a key is there.
    onChange();
}

void SettingsModel::select(Provider newProvider) {
    const Provider old = provider_;
    const bool switching = old != newProvider;
    // A key typed for the old provider goes to the old provider's entry.
    if (switching) flushKey();
    // The provider changes before the address because setBaseURL() copies the address to
    // customBaseURL while the provider is custom. In the other order, leaving the custom service
    // would overwrite its remembered address with the new provider's.
    setProvider(newProvider);
    if (newProvider == Provider::custom && switching) {
        // The address typed for the custom service the last time, else the one in use stays.
        if (persist_) {
            if (auto typed = Prefs::getString("customBaseURL"); typed && !typed->empty()) setBaseURL(qs(*typed));
        }
    } else {
        setBaseURL(qs(defaultURL(newProvider).value_or("")));
    }
    // loadKey() finds the entry through baseURL_, so it has to follow the address change.
    if (switching) loadKey();
    if (newProvider == Provider::custom) return;

    // A local server that is running offers its own models: the first one is a model it has.
    if (switching) {
        if (auto running = runningLocalModel(newProvider)) setModel(*running);
    }
    const auto next = recommended(newProvider);
    if (!next.empty()) {
        const std::string current = ss(model_);
        const auto previous = recommended(old);
        const bool wasRecommended = std::any_of(previous.begin(), previous.end(),
                                                [&](const RecommendedModel& m) { return m.id == current; });
        // The model gives way if the field is empty or holds a recommendation of the old provider.
        // If that one recommended A and B, then B is replaced by the new provider's first choice,
        // while a name typed by hand stays.
        if (model_.isEmpty() || wasRecommended) setModel(qs(next.front().id));
    }
    // A list fetched from the previous address does not apply to the new one.
    setModelsState(ModelsState::idle());
}

// Compares the trimmed prompt with the built-in presets first, then the user's templates, so a
// built-in one wins when both match. No value means that the prompt is the user's own text.
std::optional<PromptPreset> SettingsModel::currentPreset() const {
    const std::string trimmed = ss(prompt_.trimmed());
    for (const PromptPreset& p : promptPresets()) {
        if (p.matches(trimmed)) return p;
    }
    for (const PromptPreset& p : userPresets_) {
        if (p.matches(trimmed)) return p;
    }
    return std::nullopt;
}

void SettingsModel::choosePreset(const QString& id) {
    std::vector<PromptPreset> all = promptPresets();
    all.insert(all.end(), userPresets_.begin(), userPresets_.end());
    const std::string wanted = ss(id);
    auto chosen = std::find_if(all.begin(), all.end(), [&](const PromptPreset& p) { return p.id == wanted; });
    if (chosen == all.end()) return;

    const auto current = currentPreset();
    if (current && current->id == chosen->id) return;
    // A prompt that matches a preset can be chosen again later, so it is replaced straight away.
    // The user's own text would be lost, so the choice waits in pendingPreset and the prompt is
    // left alone.
    if (current) {
        setPrompt(qs(chosen->text));
    } else {
        setPendingPreset(*chosen);
    }
}

void SettingsModel::saveTemplate(const QString& name) {
    const QString title = name.trimmed();
    const QString text = prompt_.trimmed();
    if (title.isEmpty() || text.isEmpty()) return;

    PromptPreset preset;
    // A random id keeps two templates with the same name apart, so deleting one leaves the other.
    preset.id = "user-" + ss(QUuid::createUuid().toString(QUuid::WithoutBraces));
    preset.title = ss(title);
    preset.subtitle = L10n::pick("Your template", "Свой шаблон");
    preset.text = ss(text);
    preset.isUser = true;

    // The change is made on a copy: setUserPresets() compares with the field and would see no
    // difference if that had been changed in place.
    auto list = userPresets_;
    list.push_back(std::move(preset));
    setUserPresets(list);
    if (persist_) UserPresets::save(userPresets_);
}

void SettingsModel::deleteTemplate(const QString& id) {
    auto list = userPresets_;
    const std::string wanted = ss(id);
    const auto removed = std::erase_if(list, [&](const PromptPreset& p) { return p.id == wanted; });
    // Nothing removed: leave the stored list alone, even one that did not load.
    if (removed == 0) return;
    setUserPresets(list);
    if (persist_) UserPresets::save(userPresets_);
}

// Keeps the answer, found or not, because a lookup may rescan the application folders and render
// icons.
AppInfo SettingsModel::info(const QString& id) {
    if (auto cached = infoCache_.constFind(id); cached != infoCache_.constEnd()) return *cached;
    AppInfo found = lookUp(id);
    infoCache_.insert(id, found);
    return found;
}

AppInfo SettingsModel::lookUp(const QString& id) const {
    if (!persist_) {
        if (auto sample = SampleApps::messenger(id, listIconSize)) return *sample;
        return AppInfo{id, id, SampleApps::genericIcon(listIconSize), false};
    }
    const auto entries = DesktopEntries::shared();
    // Cheap when no applications folder changed; finds an application installed since start.
    entries->refresh();
    const std::string key = ss(id);
    // An application that is not installed still gets an entry, with its id as the name and the
    // generic icon, so it can be listed and removed.
    if (entries->installed(key)) {
        QIcon icon = scaledCopy(entries->icon(key), listIconSize);
        if (icon.isNull()) icon = genericApplicationIcon();
        return AppInfo{id, qs(entries->name(key)), icon, true};
    }
    return AppInfo{id, id, genericApplicationIcon(), false};
}

// Hides built-in applications that are not installed but keeps those the user added, installed or
// not. A hidden one stays in apps_ and appears once info() reports it as installed.
QStringList SettingsModel::visibleApps() {
    const QStringList builtIn = toQList(defaultApps());
    QStringList visible;
    for (const QString& id : apps_) {
        if (!builtIn.contains(id) || info(id).installed) visible.append(id);
    }
    return visible;
}

// An application is on unless its id is in disabledApps_, so switching on means removing the id.
// The early returns avoid a signal and a write when nothing changes.
void SettingsModel::setApp(const QString& id, bool enabled) {
    QStringList list = disabledApps_;
    if (enabled) {
        if (list.removeAll(id) == 0) return;
    } else {
        if (list.contains(id)) return;
        list.append(id);
    }
    setDisabledApps(list);
}

// Adding an application that is already listed does not duplicate it, but switches it on again.
void SettingsModel::addApp(const QString& id) {
    if (!apps_.contains(id)) setApps(QStringList(apps_) << id);
    setApp(id, true);
}

void SettingsModel::removeApp(const QString& id) {
    QStringList listed = apps_;
    if (listed.removeAll(id) > 0) setApps(listed);
    // The id is also taken out of the disabled list, so no switched-off entry remains for an
    // application that is no longer listed.
    QStringList disabled = disabledApps_;
    if (disabled.removeAll(id) > 0) setDisabledApps(disabled);
}

void SettingsModel::pickApp() {
    QWidget* parent = QApplication::activeWindow();
    if (parent) {
        parent->raise();
        parent->activateWindow();
    }
    const auto entries = DesktopEntries::shared();
    entries->refresh();
    AppChooser chooser(*entries, apps_, parent);
    // exec() blocks in its own event loop until the dialog closes. Cancelling, or accepting
    // without a choice, changes nothing.
    if (chooser.exec() != QDialog::Accepted || chooser.chosen().isEmpty()) return;
    addApp(chooser.chosen());
}

void SettingsModel::addAppFromFile(const QString& path) {
    if (auto id = DesktopEntries::idFromPath(ss(path))) addApp(qs(*id));
}

void SettingsModel::refreshRunning() {
    if (!persist_) return;
    const auto running = running_;
    if (!running) return;

    const auto entries = DesktopEntries::shared();
    QList<AppInfo> list;
    QStringList seen;
    for (const std::string& raw : running->runningApps()) {
        const QString id = qs(raw);
        // One application may be reported more than once; the first report counts.
        if (id.isEmpty() || id == QLatin1String(ownId) || seen.contains(id)) continue;
        seen.append(id);
        list.append(AppInfo{id, qs(entries->name(raw)), scaledCopy(entries->icon(raw), menuIconSize), true});
    }
    setRunningApps(sortedByName(list));
}

// Compares names by the rules of the user's locale and ignores case. The stable sort keeps
// applications with equal names in their incoming order.
QList<AppInfo> SettingsModel::sortedByName(QList<AppInfo> list) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(),
                     [&](const AppInfo& a, const AppInfo& b) { return collator.compare(a.name, b.name) < 0; });
    return list;
}

QList<AppInfo> SettingsModel::sampleRunningApps() { return sortedByName(SampleApps::running()); }

// Replaces the whole list, so applications the user added leave it too.
void SettingsModel::listAllDefaultApps() { setApps(toQList(defaultApps())); }

void SettingsModel::loadModels() {
    flushKey();
    setModelsState(ModelsState::loading());
    // Address and key are copied here because the worker must not read the model's fields. The
    // request uses the text in the fields, so it does not wait for the key write.
    const std::string base = ss(baseURL_.trimmed());
    const std::string key = ss(apiKey_.trimmed());
    runInBackground(
        this, [base, key] { return fetchModels(base, key); },
        [](SettingsModel* model, const ModelsState& state) { model->setModelsState(state); });
}

void SettingsModel::runCheck() {
    if (check_.kind == CheckState::Kind::running) return;
    flushKey();
    const std::string sample = ss(checkInput_.trimmed());
    if (sample.empty()) return;
    setCheck(CheckState::running());
    // Remembers which run this is. dropCheck() moves the counter on when the provider, address,
    // key or model is edited, and the result below is then ignored.
    const int run = checkRun_;
    runInBackground(
        this,
        [sample] {
            // The check reads the key from the key store: let the flush above land first.
            waitForKeyWrites(2000);
            return runConnectionCheck(sample);
        },
        [run](SettingsModel* model, const CheckState& state) {
            if (model->checkRun_ == run) model->setCheck(state);
        });
}

void SettingsModel::startRecording() {
    // Ends an earlier recording first, so that two monitors do not exist side by side and its
    // error text starts afresh.
    stopRecording();
    setShortcutError(std::nullopt);
    setRecording(true);
    if (!persist_) return;
    // The live hotkey is paused before the monitor starts, so pressing the present combination
    // records it instead of triggering it. A preview only shows the recording state.
    ShortcutGate::setFlag(true);
    recMonitor_ = std::make_unique<RecordingMonitor>(this);
}

void SettingsModel::stopRecording() {
    // record() gets here from inside the monitor's own eventFilter(), so the monitor is destroyed
    // while that function still runs. After record() returns, eventFilter() must not use its
    // members; it just returns true.
    recMonitor_.reset();
    setRecording(false);
    if (persist_) ShortcutGate::setFlag(false);
}

// Takes one key press of a recording. Without modifiers, code 51 restores the default shortcut and
// code 53 ends the recording with the shortcut unchanged. With modifiers, both are judged like any
// other combination.
void SettingsModel::record(int64_t code, Qt::KeyboardModifiers flags) {
    const Mods mods = KeyMap::modsFromQt(flags);
    if (mods.empty()) {
        if (code == 51) {
            setShortcutError(std::nullopt);
            const Shortcut restored = Shortcut::defaultShortcut();
            if (!(shortcut_ == restored)) {
                shortcut_ = restored;
                emit shortcutChanged();
                announce();
            }
            saveShortcut();
            stopRecording();
            return;
        }
        if (code == 53) {
            setShortcutError(std::nullopt);
            stopRecording();
            return;
        }
    }
    // A rejected combination shows its reason and leaves the recording running, so the user can
    // try another at once.
    if (auto problem = Shortcut::problem(code, mods)) {
        setShortcutError(qs(*problem));
        return;
    }
    setShortcutError(std::nullopt);
    const Shortcut accepted{code, mods};
    if (!(shortcut_ == accepted)) {
        shortcut_ = accepted;
        emit shortcutChanged();
        announce();
    }
    // The shortcut is saved before the recording stops, so the new one is stored by the time the
    // live hotkey is released.
    saveShortcut();
    stopRecording();
}

}  // namespace zanifa
