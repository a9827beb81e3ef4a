/*
 * Drives SettingsModel through GoogleTest cases and checks each step in several places: the
 * model's own getters, the JSON settings file read back through Prefs, and the keys handed to the
 * key writer. The shared fixture points the configuration directory at a temporary one and resets
 * the process-wide state, so one test's settings do not reach the next. Live models, built with
 * false, write edits through and report some of them by onChange; preview models, built with true,
 * must leave the file, the keys and the shortcut gate alone. A derived fixture replaces the
 * recording key writer with the real key store on a private keyring. Key saving, model loading and
 * statistics finish later, so those tests keep the Qt event loop turning with qWait and qWaitFor.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Keychain.h"
#include "L10n.h"
#include "Prefs.h"
#include "PrivateKeyring.h"
#include "PromptPresets.h"
#include "SettingsModel.h"
#include "ShortcutGate.h"
#include "StandInServer.h"
#include "Stats.h"
#include "StatsSignal.h"

namespace zanifa {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A file that cannot be opened gives a marker text and not an empty array, so a before-and-after
// comparison also notices a file that appears or vanishes in between.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every test gets an empty settings file of its own, English texts and a key store that only
// records what it was asked to write.
class SettingsModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        // Has to come before the resets below and before a model is built, so that settings read
        // from then on are looked for in this test's own directory.
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        Prefs::resetForTesting();
        Stats::resetForTesting();
        L10n::setForced(Lang::en);
        keyWrites_ = std::make_shared<std::vector<std::string>>();
        // The writer holds its own reference to the list and does not touch the fixture, so a late
        // call still finds valid memory.
        auto writes = keyWrites_;
        SettingsModel::setKeyWriterForTesting([writes](const std::string& key) { writes->push_back(key); });
    }
    void TearDown() override {
        // The writer, the forced language and the gate flag are static state that outlives the
        // fixture. They are put back here because a test may stop half way, for example in the
        // middle of a recording with the flag still raised.
        SettingsModel::setKeyWriterForTesting(nullptr);
        L10n::setForced(std::nullopt);
        ShortcutGate::setFlag(false);
    }

    // Builds a model that writes. The hook is attached after construction, so nothing announced by
    // the constructor is counted. It captures the fixture, which therefore has to outlive the
    // model; the tests keep their models in local variables.
    std::unique_ptr<SettingsModel> live() {
        auto model = std::make_unique<SettingsModel>(false);
        model->onChange = [this] { ++changes_; };
        return model;
    }
    // An absent key reads as JSON null, so a test can expect nullptr to say that nothing is
    // stored.
    static nlohmann::json stored(const std::string& key) { return Prefs::getJSON(key).value_or(nullptr); }
    QString settingsFile() const { return qs(Prefs::filePath()); }

    QTemporaryDir config_;
    std::shared_ptr<std::vector<std::string>> keyWrites_;
    // Shared by all models from live(). Tests that prepare a model first set it back to 0, so that
    // just the edit under test is counted.
    int changes_ = 0;
};

// What the renderer may do to a preview model, and more.
void editEverything(SettingsModel& preview) {
    // The edits cover plain fields, lists, templates, the key and a recording. None of them may
    // reach the disk, the key store or the gate when the model is a preview.
    preview.setEnabled(false);
    preview.setBaseURL("http://custom.example/v1");
    preview.setPrompt("Other");
    preview.setApps({"x"});
    preview.setTab(SettingsTab::model);
    preview.select(Provider::openai);
    preview.setApiKey("");
    preview.saveTemplate("Team");
    preview.deleteTemplate("user-1");
    preview.addApp("y");
    preview.setApp("y", false);
    preview.startRecording();
    // Code 96 is F5, which a live model accepts without modifiers, so this takes the path that
    // would store a shortcut and not the one that refuses it.
    preview.record(96, Qt::NoModifier);
    // Comes last so that a key save still waiting for the typing pause would be forced out now.
    preview.flushKey();
}

// Each edit of a stored field: what lands in the settings file and whether the owner hears of it.
struct WriteCase {
    const char* name;
    std::function<void(SettingsModel&)> edit;
    // The name in the settings file, which can differ from the setter's: setTab lands under
    // settingsPane and setDisabledApps under appsDisabled.
    const char* key;
    // Null means that the key must be absent after the edit.
    nlohmann::json expected;
    // True asks for exactly one onChange call, false for none at all.
    bool announced;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WriteCase. Failures then show the row's name in place of raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// SetUp and TearDown run anew for each row, so a row cannot lean on an earlier row's edit.
class WriteThroughTest : public SettingsModelTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteThroughTest, StoresTheEditAtOnce) {
    const WriteCase& c = GetParam();
    auto model = live();
    changes_ = 0;
    c.edit(*model);
    // Read straight after the edit, with no wait or reload, so a setter that put off its write
    // would fail here.
    EXPECT_EQ(stored(c.key), c.expected);
    EXPECT_EQ(changes_, c.announced ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, WriteThroughTest,
    ::testing::Values(
        WriteCase{"enabled", [](SettingsModel& m) { m.setEnabled(false); }, "enabled", false, true},
        WriteCase{"autoOn", [](SettingsModel& m) { m.setAutoOn(false); }, "autoOn", false, true},
        WriteCase{"baseURLTrimmed", [](SettingsModel& m) { m.setBaseURL(" http://host:8080/v1 \n"); }, "baseURL",
                  "http://host:8080/v1", true},
        WriteCase{"loopbackGetsHttp", [](SettingsModel& m) { m.setBaseURL(" localhost:11434/v1"); }, "baseURL",
                  "http://localhost:11434/v1", true},
        WriteCase{"loopbackAddressGetsHttp", [](SettingsModel& m) { m.setBaseURL("127.0.0.1:43403"); }, "baseURL",
                  "http://127.0.0.1:43403", true},
        WriteCase{"remoteWithoutSchemeNotStored", [](SettingsModel& m) { m.setBaseURL("api.example.com/v1"); },
                  "baseURL", nullptr, false},
        WriteCase{"modelTrimmed", [](SettingsModel& m) { m.setModel("\tgpt-4o-mini  "); }, "model", "gpt-4o-mini",
                  true},
        WriteCase{"temperatureHalfUp", [](SettingsModel& m) { m.setTemperature(0.25); }, "temperature", 0.3, false},
        WriteCase{"temperatureRoundsDown", [](SettingsModel& m) { m.setTemperature(0.74); }, "temperature", 0.7,
                  false},
        WriteCase{"timeout", [](SettingsModel& m) { m.setTimeout(42.5); }, "timeout", 42.5, false},
        WriteCase{"minWords", [](SettingsModel& m) { m.setMinWords(7); }, "minWords", 7, false},
        WriteCase{"trigger", [](SettingsModel& m) { m.setTrigger(Trigger::shortcut); }, "trigger", "shortcut", true},
        WriteCase{"shortcutKeyCode", [](SettingsModel& m) { m.setShortcut(Shortcut{96, Mods()}); },
                  "shortcutKeyCode", 96, true},
        WriteCase{"tab", [](SettingsModel& m) { m.setTab(SettingsTab::apps); }, "settingsPane", "apps", false},
        WriteCase{"apps", [](SettingsModel& m) { m.setApps({"b", "a", "b"}); }, "apps",
                  nlohmann::json::array({"b", "a", "b"}), false},
        WriteCase{"disabledApps", [](SettingsModel& m) { m.setDisabledApps({"x", "y"}); }, "appsDisabled",
                  nlohmann::json::array({"x", "y"}), false},
        WriteCase{"customPromptTrimmed", [](SettingsModel& m) { m.setPrompt("  Be brief.\n"); }, "prompt",
                  "Be brief.", false},
        WriteCase{"emptyPromptStoresNone", [](SettingsModel& m) {
                      // A prompt is stored first so that the empty one has something to remove;
                      // without this line the key would be absent anyway.
                      m.setPrompt("Mine");
                      m.setPrompt("");
                  }, "prompt", nullptr, false}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// The model holds what was typed and the file holds the cleaned form, so a field does not change
// under the user's cursor. The two meet at the next reload, when 0.25 on screen becomes the stored
// 0.3.
TEST_F(SettingsModelTest, FieldsKeepTheTextAsTyped) {
    auto model = live();
    model->setBaseURL("http://host/v1 ");
    model->setTemperature(0.25);
    model->setPrompt("");
    EXPECT_EQ(model->baseURL(), "http://host/v1 ");
    EXPECT_DOUBLE_EQ(model->temperature(), 0.25);
    EXPECT_EQ(model->prompt(), "");
    // An empty prompt counts as no preset at all, although it leaves nothing stored and the next
    // reload brings the default prompt back.
    EXPECT_FALSE(model->currentPreset().has_value());
    EXPECT_FALSE(Prefs::contains("prompt"));

    model->reload();
    EXPECT_DOUBLE_EQ(model->temperature(), 0.3);
    EXPECT_EQ(model->prompt(), qs(defaultPrompt()));
}

TEST_F(SettingsModelTest, ReloadReadsEverythingAndWritesNothing) {
    Prefs::set("enabled", false);
    // No provider is stored anywhere in this test; the model works out ollama from this address.
    Prefs::set("baseURL", "http://localhost:11434/v1");
    Prefs::set("model", "llama3");
    Prefs::set("apps", nlohmann::json::array({"one", "two"}));
    Prefs::set("appsDisabled", nlohmann::json::array({"two"}));
    Prefs::set("trigger", "shortcut");
    Prefs::set("shortcutKeyCode", 96);
    Prefs::set("shortcutModifiers", 0);
    Prefs::set("minWords", 2);
    Prefs::set("settingsPane", "prompt");
    // Taken after the last Prefs::set and before the model exists, so the comparison covers both
    // the first load and the explicit reload.
    const QByteArray before = readAll(settingsFile());

    auto model = live();
    EXPECT_FALSE(model->loading());
    EXPECT_FALSE(model->enabled());
    EXPECT_EQ(model->provider(), Provider::ollama);
    EXPECT_EQ(model->model(), "llama3");
    EXPECT_EQ(model->apps(), QStringList({"one", "two"}));
    EXPECT_EQ(model->disabledApps(), QStringList({"two"}));
    EXPECT_EQ(model->trigger(), Trigger::shortcut);
    EXPECT_EQ(model->shortcut(), (Shortcut{96, Mods()}));
    EXPECT_EQ(model->minWords(), 2);
    EXPECT_EQ(model->tab(), SettingsTab::prompt);

    model->reload();
    EXPECT_EQ(readAll(settingsFile()), before);
    // Loading fills the same fields as the setters do, but it must not be announced as an edit or
    // send a key to the store.
    EXPECT_EQ(changes_, 0);
    EXPECT_TRUE(keyWrites_->empty());
}

TEST_F(SettingsModelTest, DefaultsOnAnEmptySettingsFile) {
    // An unknown tab name must fall back to the overview tab and not break the load.
    Prefs::set("settingsPane", "nonsense");
    auto model = live();
    EXPECT_TRUE(model->enabled());
    EXPECT_EQ(model->provider(), Provider::openrouter);
    EXPECT_EQ(model->baseURL(), qs(*defaultURL(Provider::openrouter)));
    EXPECT_EQ(model->model(), "google/gemini-2.5-flash-lite");
    // The cast keeps the comparison between signed types, as Qt sizes are signed and standard
    // container sizes are not.
    EXPECT_EQ(model->apps().size(), qsizetype(defaultApps().size()));
    EXPECT_TRUE(model->disabledApps().isEmpty());
    EXPECT_EQ(model->tab(), SettingsTab::overview);
    EXPECT_EQ(model->checkInput(), "hey can u send me teh file tomorow");
}

// Typing stores the trimmed address at once but leaves the provider as it was. Here the file
// already holds the local address while the picker still says openrouter, and the reload turns it
// to ollama.
TEST_F(SettingsModelTest, ProviderFollowsTheStoredAddressNotTheTyping) {
    auto model = live();
    model->setBaseURL("http://localhost:11434/v1 ");
    EXPECT_EQ(model->provider(), Provider::openrouter);
    EXPECT_EQ(stored("baseURL"), "http://localhost:11434/v1");
    model->reload();
    EXPECT_EQ(model->provider(), Provider::ollama);
}

TEST_F(SettingsModelTest, KeyIsSavedOnceAfterThePauseInTyping) {
    auto model = live();
    QElapsedTimer since;
    since.start();
    model->setApiKey("s");
    model->setApiKey("sk");
    model->setApiKey("sk-1");
    EXPECT_TRUE(keyWrites_->empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keyWrites_->empty(); }, 5000));
    // Only a lower bound, since a busy machine may save later. It is measured from before the
    // first keystroke, so a save made without the pause fails here.
    EXPECT_GE(since.elapsed(), 550);
    // Waits out one more full delay, so that a second save left over from an earlier keystroke
    // would show up in the list.
    QTest::qWait(SettingsModel::keySaveDelayMs + 200);
    // The single entry is the last text: "s" and "sk" were replaced before the pause ran out.
    EXPECT_EQ(*keyWrites_, std::vector<std::string>{"sk-1"});
    EXPECT_TRUE(model->keyStored());
}

TEST_F(SettingsModelTest, FlushKeyWritesAtOnceAndCancelsThePendingSave) {
    auto model = live();
    model->setApiKey("  sk-2\n");
    model->flushKey();
    EXPECT_EQ(*keyWrites_, std::vector<std::string>{"sk-2"});
    // Trimming applies to the key that is written; the field keeps the spaces and the line break.
    EXPECT_EQ(model->apiKey(), "  sk-2\n");
    // Longer than the typing pause, so a timer that the flush had not stopped would have added a
    // second entry by now.
    QTest::qWait(SettingsModel::keySaveDelayMs + 300);
    EXPECT_EQ(keyWrites_->size(), 1u);
}

TEST_F(SettingsModelTest, FlushWithoutAnEditWritesNothing) {
    // The key store gave nothing (locked, absent): closing the window must not store that.
    auto model = live();
    model->setBaseURL("http://127.0.0.1:9/v1");
    model->flushKey();
    // Loading the model list is one more step that must not write a key nobody edited. The address
    // above is there to make the request fail, and the test waits for that result before going on.
    model->loadModels();
    EXPECT_TRUE(keyWrites_->empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->modelsState().kind == ModelsState::Kind::failed; }, 20000));

    model->setApiKey("sk-3");
    model->flushKey();
    // Three flushes follow one edit, the last of them after a reload, and the list must still hold
    // one entry: a flush uses up the edit.
    model->flushKey();
    model->reload();
    model->flushKey();
    EXPECT_EQ(*keyWrites_, std::vector<std::string>{"sk-3"});
}

TEST_F(SettingsModelTest, BlankKeyRemovesTheStoredKey) {
    auto model = live();
    // Set by hand so that the false at the end is a real change and not just the starting value.
    model->setKeyStored(true);
    model->setApiKey("   ");
    model->flushKey();
    // Three spaces are trimmed to the empty text, which still goes to the writer because that is
    // how a key gets removed.
    EXPECT_EQ(*keyWrites_, std::vector<std::string>{""});
    EXPECT_FALSE(model->keyStored());
}

TEST_F(SettingsModelTest, PreviewWritesNothing) {
    // The file is filled first, so that a stray write from the preview has values to change or
    // delete.
    Prefs::set("enabled", true);
    Prefs::set("prompt", "Mine");
    UserPresets::save({PromptPreset{"user-1", "T", "", "text", true, {}}});
    const QByteArray before = readAll(settingsFile());

    SettingsModel preview(true);
    int changes = 0;
    preview.onChange = [&] { ++changes; };
    editEverything(preview);
    // Waits past the typing pause, so that a delayed key save would be caught as well as an
    // immediate one.
    QTest::qWait(SettingsModel::keySaveDelayMs + 200);

    EXPECT_EQ(readAll(settingsFile()), before);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(keyWrites_->empty());
    EXPECT_FALSE(ShortcutGate::flag());
    // With "Team" added and "user-1" deleted, one template is left in memory, while the file still
    // holds the list saved above.
    EXPECT_EQ(preview.userPresets().size(), 1u);
}

// Against the real key store, on a keyring of this process's own: the key store holds one key
// per user, which other test processes write at the same time.
class KeyStoreTest : public SettingsModelTest {
protected:
    void SetUp() override {
        SettingsModelTest::SetUp();
        // The base SetUp has just installed the recording writer, so this has to follow it;
        // otherwise no key would reach the real store.
        SettingsModel::setKeyWriterForTesting(nullptr);
        ASSERT_TRUE(keyringDir_.isValid());
        // A machine without these daemons skips the test and does not fail it, whereas a keyring
        // that starts but gives no answer is a failure below.
        if (!keyring_.start(keyringDir_.path())) GTEST_SKIP() << "no dbus-daemon or gnome-keyring-daemon";
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                // Written again on each poll, because a set made before the keyring is ready may
                // be lost. The probe key stays in the store, so a test that depends on the first
                // key shown has to set its own beforehand.
                Keychain::set(Provider::openrouter, "probe");
                return Keychain::get(Provider::openrouter) == "probe";
            },
            10000))
            << "the private keyring did not come up";
    }
    void TearDown() override {
        Keychain::set(Provider::openrouter, "");
        Keychain::set(Provider::openai, "");
        Keychain::set(Keychain::entryOfAddress("http://127.0.0.1:43403/v1"), "");
        SettingsModelTest::TearDown();
    }

    // Declared before keyring_ because members are destroyed in reverse order: the keyring goes
    // first and its directory after it.
    QTemporaryDir keyringDir_;
    test::PrivateKeyring keyring_;
};

TEST_F(KeyStoreTest, KeyReachesTheKeyStore) {
    auto model = live();
    model->setApiKey(" sk-or-v1-real ");
    model->flushKey();
    // The write finishes after flushKey returns, so reading the store without this wait could
    // still give the old key.
    ASSERT_TRUE(SettingsModel::waitForKeyWrites(5000));
    EXPECT_EQ(Keychain::get(Provider::openrouter), "sk-or-v1-real");
    // The reload takes the key from the store, so the field now shows the trimmed text and not
    // what was typed.
    model->reload();
    EXPECT_EQ(model->apiKey(), "sk-or-v1-real");
    EXPECT_TRUE(model->keyStored());

    model->setApiKey("  ");
    model->flushKey();
    model->reload();
    EXPECT_EQ(Keychain::get(Provider::openrouter), "");
    EXPECT_FALSE(model->keyStored());
    EXPECT_EQ(model->apiKey(), "");
}

// Each provider has its own key, and the custom service its typed address: switching back
// restores both, and a key is never shown (or sent) for another provider.
TEST_F(KeyStoreTest, SwitchingProvidersSwitchesKeysAndTheCustomAddress) {
    // Both keys have to be stored before the model is built, because the next assertion expects
    // the first one to be loaded already.
    Keychain::set(Provider::openrouter, "sk-or-key");
    Keychain::set(Provider::openai, "sk-openai-key");
    auto model = live();
    ASSERT_EQ(model->apiKey(), "sk-or-key");
    // The key of a newly chosen provider may arrive a little after select returns, so the field is
    // polled and not read once.
    const auto keyShown = [&](const QString& key) {
        return QTest::qWaitFor([&] { return model->apiKey() == key; }, 5000);
    };

    model->select(Provider::openai);
    EXPECT_TRUE(keyShown("sk-openai-key"));
    EXPECT_TRUE(model->keyStored());

    model->select(Provider::custom);
    model->setBaseURL("http://127.0.0.1:43403/v1");
    // This address has no key yet, so the field must go empty and not keep showing the OpenAI key.
    EXPECT_TRUE(keyShown(""));
    model->setApiKey("custom-key");
    // Switches away before the typing pause is over. The waiting key has to be saved under the
    // custom address; saved under the new provider, it would replace that provider's key.
    model->select(Provider::openrouter);
    EXPECT_TRUE(keyShown("sk-or-key"));
    EXPECT_EQ(Prefs::getString("baseURL").value_or(""), "https://openrouter.ai/api/v1");

    model->select(Provider::custom);
    EXPECT_EQ(model->baseURL(), "http://127.0.0.1:43403/v1") << "the typed custom address comes back";
    EXPECT_TRUE(keyShown("custom-key")) << "the key typed before the switch was kept for the custom service";
    ASSERT_TRUE(SettingsModel::waitForKeyWrites(5000));
    // The built-in providers must still hold their first keys after all the switching, which shows
    // that no save went to the wrong entry.
    EXPECT_EQ(Keychain::get(Provider::openrouter), "sk-or-key");
    EXPECT_EQ(Keychain::get(Provider::openai), "sk-openai-key");
}

TEST_F(KeyStoreTest, PreviewLeavesTheKeyStoreAlone) {
    Keychain::set(Provider::openrouter, "kept-key");
    SettingsModel preview(true);
    editEverything(preview);
    QTest::qWait(SettingsModel::keySaveDelayMs + 200);
    // Lets any queued write finish first; otherwise a wrong one could land after the check and go
    // unnoticed.
    ASSERT_TRUE(SettingsModel::waitForKeyWrites(5000));
    EXPECT_EQ(Keychain::get(Provider::openrouter), "kept-key");
}

// True marks an address that must be reported. Loopback hosts pass without a scheme, since one is
// added for them, and an empty field is no problem either. A bare remote host, a scheme other than
// http or https, and a scheme with no host are all reported.
TEST_F(SettingsModelTest, AddressProblems) {
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.com/v1", false}, {"http://10.0.0.5:8080/v1", false}, {"localhost:11434", false},
        {"[::1]:1234/v1", false}, {"", false}, {"api.example.com/v1", true}, {"ftp://files.example.com", true},
        {"http://", true}, {"example", true},
    };
    for (const auto& [typed, problem] : cases)
        EXPECT_EQ(SettingsModel::addressProblem(typed).has_value(), problem) << typed;
    EXPECT_EQ(*SettingsModel::addressProblem("api.example.com/v1"), "The address needs http:// or https:// in front");
}

// Nothing can be fixed while the address needs a key and none is stored; local servers need none.
TEST_F(SettingsModelTest, KeyNeeded) {
    // A preview lets the test set the key flag directly, with no key store involved.
    SettingsModel preview(true);
    preview.setKeyStored(false);
    EXPECT_TRUE(preview.needsKey());
    preview.setKeyStored(true);
    EXPECT_FALSE(preview.needsKey());
    preview.setKeyStored(false);
    preview.select(Provider::ollama);
    EXPECT_FALSE(preview.needsKey());
    preview.select(Provider::custom);
    // A custom service is judged by its address: the local one needs no key, while the remote one
    // below does, with the flag unchanged at false.
    preview.setBaseURL("localhost:8080/v1");
    EXPECT_FALSE(preview.needsKey());
    preview.setBaseURL("https://llm.example.com/v1");
    EXPECT_TRUE(preview.needsKey());
}

// The switch writes and removes the autostart entry and always shows the file's real state.
TEST_F(SettingsModelTest, StartAtLoginRoundTrip) {
    // Lies below the temporary directory that SetUp put in XDG_CONFIG_HOME, so the real autostart
    // folder is not touched.
    const QString path = config_.path() + "/autostart/app.zanifa.Zanifa.desktop";
    auto model = live();
    EXPECT_FALSE(model->startAtLogin());
    model->setStartAtLogin(true);
    EXPECT_TRUE(model->startAtLogin());
    const QByteArray entry = readAll(path);
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nExec=")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nType=Application\n"));

    // Switched off in the desktop's own autostart settings: the switch follows at the next load.
    {
        // The inner block closes the file, and so flushes the added line, before the model reads
        // it again. Hidden=true makes desktops treat the entry as if it were not there.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("Hidden=true\n");
    }
    model->reload();
    EXPECT_FALSE(model->startAtLogin());
    // The file already exists at this point, so switching on has to replace its contents. Merely
    // finding it there and leaving it would keep the Hidden line.
    model->setStartAtLogin(true);
    EXPECT_TRUE(model->startAtLogin()) << "written afresh";
    model->setStartAtLogin(false);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(model->startAtLogin());

    SettingsModel preview(true);
    preview.setStartAtLogin(true);
    EXPECT_FALSE(QFile::exists(path)) << "a preview writes nothing";
}

TEST_F(SettingsModelTest, ResetToDefaultsKeepsKeysTemplatesAndTheWindow) {
    // These two keys are not settings the user chose on the pages, and the reset has to leave them
    // alone.
    Prefs::set("welcomed", true);
    Prefs::set("windowFrame.ZanifaSettings2", "1 2 3 4");
    auto model = live();
    model->saveTemplate("Team");
    model->setEnabled(false);
    model->setMinWords(9);
    model->setAppearance("dark");
    model->resetToDefaults();
    EXPECT_TRUE(model->enabled());
    EXPECT_EQ(model->minWords(), 4);
    EXPECT_EQ(model->appearance(), "system");
    // The reset removes the stored value and does not write the default in its place, so the
    // getter above returns true with nothing in the file.
    EXPECT_EQ(stored("enabled"), nullptr);
    EXPECT_EQ(stored("welcomed"), true);
    EXPECT_EQ(stored("windowFrame.ZanifaSettings2"), "1 2 3 4");
    EXPECT_EQ(model->userPresets().size(), 1u);
}

TEST_F(SettingsModelTest, PreviewSampleValues) {
    SettingsModel preview(true);
    const QStringList builtIn = [] {
        QStringList l;
        for (const auto& id : defaultApps()) l << qs(id);
        return l;
    }();
    EXPECT_FALSE(preview.persist());
    // mid() returns a new list, so adding the extra id leaves builtIn as it was for the
    // comparisons below.
    EXPECT_EQ(preview.apps(), builtIn.mid(0, 4) << "com.example.NotInstalled");
    // Index 3 is the last of the four built-in apps in the sample, so exactly one listed app is
    // shown switched off.
    EXPECT_EQ(preview.disabledApps(), QStringList{builtIn[3]});
    EXPECT_EQ(preview.apiKey().size(), 16);
    EXPECT_TRUE(preview.keyStored());
    EXPECT_EQ(preview.provider(), Provider::openrouter);
    EXPECT_EQ(preview.visibleApps(), preview.apps());

    preview.listAllDefaultApps();
    for (const QString& id : builtIn) {
        const AppInfo info = preview.info(id);
        EXPECT_TRUE(info.installed) << id.toStdString();
        // An app that could not be looked up gets its id as its name, as the last sample does
        // below, so a different name shows that a real one was found.
        EXPECT_NE(info.name, id);
        EXPECT_EQ(info.icon.pixmap(20, 20).size(), QSize(20, 20));
    }
    EXPECT_EQ(preview.visibleApps(), builtIn);
    const AppInfo missing = preview.info("com.example.NotInstalled");
    EXPECT_FALSE(missing.installed);
    EXPECT_EQ(missing.name, "com.example.NotInstalled");
    EXPECT_FALSE(missing.icon.isNull());

    preview.fillSampleRunningApps();
    ASSERT_FALSE(preview.runningApps().isEmpty());
    // Each neighbouring pair is compared without regard to case, which is enough to show that the
    // whole list is sorted.
    for (qsizetype i = 1; i < preview.runningApps().size(); ++i) {
        EXPECT_LE(preview.runningApps()[i - 1].name.compare(preview.runningApps()[i].name, Qt::CaseInsensitive), 0);
    }
}

struct SelectCase {
    const char* name;
    Provider from;
    QString model;
    Provider to;
    QString expectedModel;
};

void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class SelectTest : public SettingsModelTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectTest, SwitchesAddressAndRecommendedModel) {
    const SelectCase& c = GetParam();
    // The starting provider follows from the stored address, so this has to be set before the
    // model is built.
    Prefs::set("baseURL", *defaultURL(c.from));
    auto model = live();
    model->setModel(c.model);
    // Puts in an old failure so that the return to idle after the switch can be seen; a model list
    // belongs to the provider it was asked from.
    model->setModelsState(ModelsState::failed("old"));
    changes_ = 0;

    model->select(c.to);
    EXPECT_EQ(model->provider(), c.to);
    EXPECT_EQ(model->baseURL(), qs(*defaultURL(c.to)));
    EXPECT_EQ(stored("baseURL"), *defaultURL(c.to));
    EXPECT_EQ(model->model(), c.expectedModel);
    EXPECT_EQ(model->modelsState(), ModelsState::idle());
    // A switch can change both address and model, so the number of announcements is left open as
    // long as there is at least one.
    EXPECT_GE(changes_, 1);
}

// The model name is replaced when it is empty or exactly one recommended for the old provider, and
// when the new provider has a recommendation. So openai/gpt-4o-mini becomes gpt-4o-mini, but the
// same name with a leading space counts as typed and stays. The local provider puts nothing in its
// place, so the old name is kept.
INSTANTIATE_TEST_SUITE_P(
    Providers, SelectTest,
    ::testing::Values(
        SelectCase{"recommendedFollows", Provider::openrouter, "openai/gpt-4o-mini", Provider::openai, "gpt-4o-mini"},
        SelectCase{"typedModelStays", Provider::openrouter, "my/own-model", Provider::openai, "my/own-model"},
        SelectCase{"emptyModelFilled", Provider::openrouter, "", Provider::openai, "gpt-4o-mini"},
        SelectCase{"paddedIsNotRecommended", Provider::openrouter, " openai/gpt-4o-mini", Provider::openai,
                   " openai/gpt-4o-mini"},
        SelectCase{"localKeepsModel", Provider::openrouter, "google/gemini-2.5-flash-lite", Provider::ollama,
                   "google/gemini-2.5-flash-lite"},
        SelectCase{"backToOpenRouter", Provider::openai, "gpt-4.1-mini", Provider::openrouter,
                   "google/gemini-2.5-flash-lite"}),
    [](const ::testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.name); });

// The custom choice brings no address or model of its own. With no custom address typed earlier,
// the old one stays as a starting point, and so does the state of the model list.
TEST_F(SettingsModelTest, ChoosingCustomOnlyChangesThePicker) {
    auto model = live();
    model->setModelsState(ModelsState::failed("kept"));
    const QString url = model->baseURL();
    model->select(Provider::custom);
    EXPECT_EQ(model->provider(), Provider::custom);
    EXPECT_EQ(model->baseURL(), url);
    EXPECT_EQ(model->model(), "google/gemini-2.5-flash-lite");
    EXPECT_EQ(model->modelsState(), ModelsState::failed("kept"));
}

// Returns a copy, or nothing for an unknown id, so callers have to check the result before they
// use it.
std::optional<PromptPreset> builtIn(const std::string& id) {
    for (const auto& p : promptPresets()) {
        if (p.id == id) return p;
    }
    return std::nullopt;
}

TEST_F(SettingsModelTest, ChoosingAPreset) {
    auto model = live();
    const auto polite = builtIn("polite");
    const auto business = builtIn("business");
    ASSERT_TRUE(polite && business);

    // The default prompt in the other language still counts as an unedited preset.
    model->setPrompt(qs(defaultPromptRu()));
    ASSERT_TRUE(model->currentPreset().has_value());
    EXPECT_EQ(model->currentPreset()->id, "default");
    // The current text is an unedited preset, so nothing of the user's is lost and the new one
    // takes its place without a question.
    model->choosePreset("polite");
    EXPECT_EQ(model->prompt(), qs(polite->text));
    EXPECT_FALSE(model->pendingPreset().has_value());

    // The spy starts after the first choice, so it counts just the two calls below. Choosing the
    // preset already in use and naming an unknown one must both do nothing.
    QSignalSpy promptSpy(model.get(), &SettingsModel::promptChanged);
    model->choosePreset("polite");
    model->choosePreset("no-such-preset");
    EXPECT_EQ(promptSpy.count(), 0);
    EXPECT_FALSE(model->pendingPreset().has_value());

    model->setPrompt(qs(polite->text) + " And be quick.");
    // The prompt now has the user's own words in it, so the choice is held as pending and the text
    // stays as it is.
    model->choosePreset("business");
    EXPECT_EQ(model->prompt(), qs(polite->text) + " And be quick.");
    ASSERT_TRUE(model->pendingPreset().has_value());
    EXPECT_EQ(model->pendingPreset()->id, "business");
}

TEST_F(SettingsModelTest, SavingAndDeletingTemplates) {
    auto model = live();
    model->setPrompt("\n  Keep it short.  ");
    // A title of spaces is trimmed to nothing and refused, and not even an empty list is written
    // to the file.
    model->saveTemplate("   ");
    EXPECT_TRUE(model->userPresets().empty());
    EXPECT_FALSE(Prefs::contains("userPresets"));

    model->saveTemplate("  Team chat ");
    ASSERT_EQ(model->userPresets().size(), 1u);
    const PromptPreset saved = model->userPresets().front();
    // The id is "user-" followed by a UUID in lower case and without braces.
    EXPECT_TRUE(QRegularExpression("^user-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(qs(saved.id))
                    .hasMatch())
        << saved.id;
    EXPECT_EQ(saved.title, "Team chat");
    EXPECT_EQ(saved.text, "Keep it short.");
    EXPECT_EQ(saved.subtitle, "Your template");
    EXPECT_TRUE(saved.isUser);
    EXPECT_EQ(UserPresets::load(), model->userPresets());
    // The field still has its line break and spaces while the template holds the trimmed text, so
    // the match has to ignore space at the ends.
    ASSERT_TRUE(model->currentPreset().has_value());
    EXPECT_EQ(model->currentPreset()->id, saved.id);

    // Equal titles are allowed. The id tells templates apart, which is why deleting goes by id and
    // removes just one of the two.
    model->saveTemplate("Team chat");
    ASSERT_EQ(model->userPresets().size(), 2u);
    EXPECT_NE(model->userPresets()[1].id, saved.id);

    model->deleteTemplate(qs(saved.id));
    ASSERT_EQ(model->userPresets().size(), 1u);
    EXPECT_EQ(UserPresets::load(), model->userPresets());
    // Deleting a template does not touch the prompt text that was made from it.
    EXPECT_EQ(model->prompt(), "\n  Keep it short.  ");
}

TEST_F(SettingsModelTest, DeletingAnUnknownTemplateLeavesUnreadableStoredOnesAlone) {
    // The entry has no text, so it is not loaded and the list in memory is empty. If the delete
    // saved that list anyway, it would wipe the stored entry; with no match it must write nothing.
    Prefs::set("userPresets", nlohmann::json::array({{{"id", "user-1"}, {"title", "no text"}}}));
    auto model = live();
    EXPECT_TRUE(model->userPresets().empty());
    model->deleteTemplate("user-1");
    EXPECT_EQ(stored("userPresets"), nlohmann::json::array({{{"id", "user-1"}, {"title", "no text"}}}));
}

TEST_F(SettingsModelTest, AppInfoFromDesktopEntries) {
    auto model = live();
    // Relies on a desktop entry for this id, with an English and a Russian name, being found where
    // the tests run.
    const AppInfo telegram = model->info("org.telegram.desktop");
    EXPECT_TRUE(telegram.installed);
    EXPECT_EQ(telegram.name, "Telegram Desktop");
    EXPECT_FALSE(telegram.icon.isNull());
    const AppInfo missing = model->info("com.example.Missing");
    EXPECT_FALSE(missing.installed);
    EXPECT_EQ(missing.name, "com.example.Missing");
    EXPECT_FALSE(missing.icon.isNull());

    // The cache belongs to one model: the first keeps its English name after the language changes,
    // while a new model looks the entry up again and gets the Russian one.
    L10n::setForced(Lang::ru);
    EXPECT_EQ(model->info("org.telegram.desktop").name, "Telegram Desktop") << "answered from the cache";
    EXPECT_EQ(live()->info("org.telegram.desktop").name, "Телеграм");
}

TEST_F(SettingsModelTest, VisibleAppsHideMissingBuiltInMessengersOnly) {
    auto model = live();
    // Slack is the built-in messenger that is not installed here, so it alone is left out; the
    // other ids stay in their order.
    model->setApps({"com.slack.Slack", "org.telegram.desktop", "com.example.Added", "org.example.Editor"});
    EXPECT_EQ(model->visibleApps(), QStringList({"org.telegram.desktop", "com.example.Added", "org.example.Editor"}));
}

TEST_F(SettingsModelTest, SwitchingAddingAndRemovingApps) {
    auto model = live();
    model->setApps({"a", "b"});
    model->setApp("b", false);
    // Switching off twice must not list the app twice.
    model->setApp("b", false);
    EXPECT_EQ(model->disabledApps(), QStringList{"b"});
    EXPECT_EQ(stored("appsDisabled"), nlohmann::json::array({"b"}));

    // Adding an app that is already listed makes no duplicate but switches it on again.
    model->addApp("b");
    EXPECT_EQ(model->apps(), QStringList({"a", "b"}));
    EXPECT_TRUE(model->disabledApps().isEmpty());

    model->addApp("c");
    model->setApp("c", false);
    model->removeApp("c");
    EXPECT_EQ(stored("apps"), nlohmann::json::array({"a", "b"}));
    // Removing takes the app out of both lists. The emptied one is stored as an empty array and
    // not dropped from the file.
    EXPECT_EQ(stored("appsDisabled"), nlohmann::json::array());

    // The id is the file name without its folder and the .desktop ending; a file with another
    // ending is ignored.
    model->addAppFromFile("/usr/share/applications/org.example.Picked.desktop");
    model->addAppFromFile("/usr/share/applications/readme.txt");
    EXPECT_EQ(model->apps(), QStringList({"a", "b", "org.example.Picked"}));
}

TEST_F(SettingsModelTest, StatisticsReachEveryLiveModel) {
    auto first = live();
    auto second = live();
    SettingsModel preview(true);
    Stats::record("helo", "hello", 800);
    StatsSignal::notify();
    // The signal comes through the event loop, so both models are awaited before their values are
    // compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->last() && second->last(); }, 5000));
    EXPECT_EQ(first->last()->after, "hello");
    EXPECT_EQ(second->today().count, first->today().count);
    EXPECT_GE(first->today().count, 1);
    // Checked after both live models have updated, so the preview has had the same chance to
    // react.
    EXPECT_FALSE(preview.last().has_value());
}

TEST_F(SettingsModelTest, RecordingAShortcut) {
    auto model = live();
    model->startRecording();
    EXPECT_TRUE(model->recording());
    EXPECT_TRUE(ShortcutGate::flag());

    // A refused shortcut sets a message but keeps the recording and the gate going, so the user
    // can try again at once.
    model->record(8, Qt::ControlModifier);
    ASSERT_TRUE(model->shortcutError().has_value());
    EXPECT_TRUE(model->recording());
    EXPECT_TRUE(ShortcutGate::flag());
    EXPECT_EQ(changes_, 0);

    // Meta with Shift is stored as 9. The keypad flag is passed along to show that it does not
    // stop a valid shortcut.
    model->record(1, Qt::MetaModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_FALSE(model->shortcutError().has_value());
    EXPECT_FALSE(model->recording());
    EXPECT_FALSE(ShortcutGate::flag());
    EXPECT_EQ(stored("shortcutKeyCode"), 1);
    EXPECT_EQ(stored("shortcutModifiers"), 9);
    // Key code and modifiers are two stored values, yet the owner hears of them once.
    EXPECT_EQ(changes_, 1);

    model->startRecording();
    model->record(15, Qt::NoModifier);
    EXPECT_TRUE(model->shortcutError().has_value());
    // Code 53 is Esc. It ends the recording and keeps the earlier shortcut, 1 with modifiers 9.
    model->record(53, Qt::NoModifier);
    EXPECT_FALSE(model->recording());
    EXPECT_FALSE(model->shortcutError().has_value()) << "Esc clears the message with the recording";
    EXPECT_EQ(model->shortcut(), (Shortcut{1, Mods(9)}));

    model->startRecording();
    EXPECT_FALSE(model->shortcutError().has_value());
    // Code 51 without modifiers brings back the default shortcut, stored as key 15 with modifiers
    // 6. The same key 15 was refused above when it came without modifiers.
    model->record(51, Qt::NoModifier);
    EXPECT_EQ(model->shortcut(), Shortcut::defaultShortcut());
    EXPECT_EQ(stored("shortcutKeyCode"), 15);
    EXPECT_EQ(stored("shortcutModifiers"), 6);
    EXPECT_FALSE(ShortcutGate::flag());
}

TEST_F(SettingsModelTest, ReloadAndDestructionEndARecording) {
    auto model = live();
    // Gives the check a result, so that its return to idle on reload can be seen.
    model->setCheck(CheckState::ok("a", "b", 1));
    model->startRecording();
    model->reload();
    EXPECT_FALSE(model->recording());
    EXPECT_FALSE(ShortcutGate::flag());
    EXPECT_EQ(model->check(), CheckState::idle());

    model->startRecording();
    ASSERT_TRUE(ShortcutGate::flag());
    // The flag is process-wide, so the destructor has to lower it; otherwise it would stay raised
    // with no model left to end the recording.
    model.reset();
    EXPECT_FALSE(ShortcutGate::flag());
}

TEST_F(SettingsModelTest, RecordingConsumesKeyPressesButNotLoneModifiers) {
    auto model = live();
    QLineEdit field;
    field.show();
    model->startRecording();

    // X keycode 50 is the left Shift, 71 F5 (evdev + 8).
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50, 0, 0);
    // The events are sent to the text field and not to the model, so the model has to catch them
    // before the field does. A modifier on its own must not end the recording, or no combination
    // could be typed.
    QApplication::sendEvent(&field, &shift);
    EXPECT_TRUE(model->recording());

    QKeyEvent letter(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier, 27, 0, 0, "r");
    QApplication::sendEvent(&field, &letter);
    EXPECT_TRUE(model->recording());
    EXPECT_TRUE(model->shortcutError().has_value());
    // The letter was refused as a shortcut but must still be swallowed, or recording would type
    // into whichever field has the focus.
    EXPECT_EQ(field.text(), "");

    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 71, 0, 0);
    QApplication::sendEvent(&field, &f5);
    EXPECT_FALSE(model->recording());
    // The scan code is what gets translated: 71 less 8 is evdev 63, which is F5, and the model
    // stores it as 96.
    EXPECT_EQ(model->shortcut(), (Shortcut{96, Mods()}));

    // The same key press as before, now with the recording over, has to reach the field, which
    // shows that keys are held back just while recording.
    QKeyEvent after(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier, 27, 0, 0, "r");
    QApplication::sendEvent(&field, &after);
    EXPECT_EQ(field.text(), "r");
}

}  // namespace
}  // namespace zanifa
