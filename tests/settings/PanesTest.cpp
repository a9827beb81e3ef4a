/*
 * Drives the settings panes, sheets and window with mouse and key events and checks both what the
 * widgets show and what the shared SettingsModel holds. A typical test makes a model, builds a
 * pane or the whole SettingsView on it, shows it and finds child widgets by object name; changes
 * then go in through a widget or through a model setter, to cover both directions.
 * SettingsModel(true) brings preview data, and SettingsModel(false) is used where stored values or
 * key writes are examined. The fixture renews the process-wide settings, statistics, shortcut flag
 * and language, so tests do not see each other's leftovers.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include "AppChooser.h"
#include "AppsPane.h"
#include "ChipGrid.h"
#include "DesktopEntries.h"
#include "DiffText.h"
#include "ElidedLabel.h"
#include "FocusRing.h"
#include "Hint.h"
#include "KeyMap.h"
#include "MsBadge.h"
#include "Theme.h"
#include "L10n.h"
#include "ModelListSheet.h"
#include "ModelPane.h"
#include "PaneScroll.h"
#include "OverviewPane.h"
#include "Prefs.h"
#include "PromptPane.h"
#include "SaveTemplateSheet.h"
#include "SettingsModel.h"
#include "SettingsView.h"
#include "ShortcutGate.h"
#include "ShortcutRecorder.h"
#include "Stats.h"
#include "Switch.h"
#include "ToneLabel.h"

namespace zanifa {
namespace {

// Each test gets its own settings folder, so persisting models write nowhere that matters.
class PanesTest : public ::testing::Test {
protected:
    // The config folder is redirected before the resets, so settings read after them come from the
    // empty temporary folder. The shortcut flag and the language are process-wide too and would
    // carry over from an earlier test.
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        Prefs::resetForTesting();
        Stats::resetForTesting();
        ShortcutGate::setFlag(false);
        L10n::setForced(Lang::en);
    }
    void TearDown() override {
        // Dropped here because a test's writer may capture its local variables by reference, and
        // those are gone by now.
        SettingsModel::setKeyWriterForTesting({});
        L10n::setForced(std::nullopt);
        Prefs::resetForTesting();
    }

    // Records a failure that names the missing widget, but still returns null: EXPECT lets the
    // test go on, and ASSERT cannot be used in a function that returns a value.
    template <typename T>
    static T* child(QWidget* parent, const char* name) {
        T* w = parent->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // A missing label yields a text such as "<missing charCount>", so the comparison fails with
    // the name in its message instead of following a null pointer.
    static QString labelText(QWidget* parent, const char* name) {
        auto* l = parent->findChild<QLabel*>(name);
        return l ? l->text() : QString("<missing %1>").arg(name);
    }
    // Asks whether the widget and its parents up to the window are unhidden, which does not depend
    // on the window itself being on screen. Null counts as not shown.
    static bool shown(QWidget* w) { return w && w->isVisibleTo(w->window()); }

    QTemporaryDir config_;
};

// Key events as the X server delivers them: the key's X keycode in the native scan code.
void press(QWidget* target, int64_t virtualCode, Qt::KeyboardModifiers mods, int qtKey = Qt::Key_unknown) {
    // virtualCode is the numbering that the stored shortcut uses: these tests pass 1 for S, 8 for
    // C, 15 for R, 51 for Backspace and 53 for Escape. An unknown code fails the assertion, which
    // leaves this helper but not the calling test.
    const auto x = KeyMap::xKeycodeFromVirtual(virtualCode);
    ASSERT_TRUE(x.has_value()) << virtualCode;
    // Qt offers a key as ShortcutOverride before the KeyPress, so both are sent, in that order,
    // for handlers that act on either one.
    QKeyEvent override(QEvent::ShortcutOverride, qtKey, mods, static_cast<quint32>(*x), 0, 0);
    QApplication::sendEvent(target, &override);
    QKeyEvent down(QEvent::KeyPress, qtKey, mods, static_cast<quint32>(*x), 0, 0);
    QApplication::sendEvent(target, &down);
}

TEST_F(PanesTest, PromptChipsFollowTheTextAndAnEditShowsCustomText) {
    SettingsModel model(true);
    PromptPane pane(&model);
    pane.resize(540, 600);
    pane.show();

    PresetChip* def = pane.chips()->chip("default");
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->selected());
    // Adds up the booleans, so the sum of 1 means that the default chip is the sole selected one.
    int selected = 0;
    for (PresetChip* c : pane.chips()->chips()) selected += c->selected();
    EXPECT_EQ(selected, 1);
    EXPECT_FALSE(shown(child<QLabel>(&pane, "customText")));
    EXPECT_FALSE(child<QPushButton>(&pane, "resetButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&pane, "saveTemplateButton")->isEnabled());
    // Kept as text such as "120 chars"; the number before the space plus one is what the label
    // must show after a single typed letter.
    const QString before = labelText(&pane, "charCount");

    pane.editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(pane.editor(), "x");
    // Selection follows the text, not the last click: one added letter matches no preset, so no
    // chip may stay selected.
    for (PresetChip* c : pane.chips()->chips()) EXPECT_FALSE(c->selected()) << c->preset().id;
    EXPECT_TRUE(shown(child<QLabel>(&pane, "customText")));
    EXPECT_TRUE(child<QPushButton>(&pane, "resetButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(&pane, "saveTemplateButton")->isEnabled());
    EXPECT_EQ(labelText(&pane, "charCount"),
              QString::number(before.split(' ').first().toInt() + 1) + " chars");

    // An emoji is one character, and a prompt of spaces cannot be saved.
    model.setPrompt(QString::fromUtf8("ok 👍🏽"));
    // The emoji is two code points and four UTF-16 units, so QString's own length would give 7;
    // counted as the reader sees it, "ok " plus one emoji is 4.
    EXPECT_EQ(labelText(&pane, "charCount"), "4 chars");
    model.setPrompt("   ");
    EXPECT_FALSE(child<QPushButton>(&pane, "saveTemplateButton")->isEnabled());

    // Reset has to bring back the text as well, and the chip's selection follows from that.
    QTest::mouseClick(child<QPushButton>(&pane, "resetButton"), Qt::LeftButton);
    EXPECT_TRUE(def->selected());
    EXPECT_EQ(model.prompt().toStdString(), defaultPrompt());
}

TEST_F(PanesTest, AnswerGuardSwitchIsStoredAtOnce) {
    // Stored before the model is made, so the first check proves that the switch starts from the
    // stored value.
    Prefs::set("answerGuard", false);
    SettingsModel model(false);
    PromptPane pane(&model);
    pane.resize(540, 600);
    pane.show();
    auto* sw = child<Switch>(&pane, "answerGuardSwitch");
    ASSERT_NE(sw, nullptr);
    EXPECT_FALSE(sw->isChecked()) << "shows what is stored";
    // The first click switches on, the second off. Each time the model, the stored preference and
    // the config built from the preferences must agree at once, without a separate save.
    for (bool on : {true, false}) {
        QTest::mouseClick(sw, Qt::LeftButton);
        EXPECT_EQ(model.answerGuard(), on);
        EXPECT_EQ(Prefs::answerGuard(), on);
        EXPECT_EQ(Prefs::flowConfig().answerGuard, on);
    }
    // The other direction: a change made in the model has to move the switch.
    model.setAnswerGuard(true);
    EXPECT_TRUE(sw->isChecked()) << "follows the model";
}

TEST_F(PanesTest, ChoosingAChipOverAnEditAsksBeforeReplacing) {
    SettingsModel model(true);
    PromptPane pane(&model);
    pane.resize(540, 600);
    pane.show();
    const QString edited = "my own words";

    // The refusal comes first, then the consent; both rounds start by setting the edited text
    // anew, so neither depends on the other's outcome.
    for (bool confirm : {false, true}) {
        model.setPrompt(edited);
        PresetChip* target = pane.chips()->chips().at(1);
        QTest::mouseClick(target, Qt::LeftButton);
        // The question does not block: the click returns with the box open, so the test can
        // inspect it before it answers. The template deletion further down behaves differently.
        QMessageBox* question = pane.question();
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->isVisible());
        EXPECT_TRUE(question->informativeText().contains(QString::fromStdString("“" + target->preset().title + "”")))
            << question->informativeText().toStdString();
        EXPECT_EQ(model.prompt(), edited) << "nothing is replaced before the answer";

        QTest::mouseClick(question->findChild<QPushButton*>(confirm ? "replaceButton" : "cancelButton"), Qt::LeftButton);
        // Gives events queued by the answer a chance to run before the model is examined.
        QCoreApplication::processEvents();
        // The waiting preset must be forgotten after either answer, not just after a replacement.
        EXPECT_FALSE(model.pendingPreset().has_value());
        if (confirm) {
            EXPECT_EQ(model.prompt().toStdString(), target->preset().text);
            EXPECT_TRUE(target->selected());
        } else {
            EXPECT_EQ(model.prompt(), edited);
            EXPECT_FALSE(target->selected());
        }
    }
}

TEST_F(PanesTest, SaveSheetKeepsTheEditAsASelectedTemplate) {
    SettingsModel model(true);
    PromptPane pane(&model);
    pane.resize(540, 600);
    pane.show();
    model.setPrompt("Be brief.");
    // Counted now, so the later checks hold whatever number of presets is built in.
    const size_t chipsBefore = pane.chips()->chips().size();

    QTest::mouseClick(child<QPushButton>(&pane, "saveTemplateButton"), Qt::LeftButton);
    SaveTemplateSheet* sheet = pane.saveSheet();
    ASSERT_TRUE(sheet->isVisible());
    // The name starts empty and saving is disabled, and three spaces must not change that.
    EXPECT_TRUE(sheet->nameField()->text().isEmpty());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->nameField(), "   ");
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "a blank name cannot be saved";

    // Return with a blank name closes the sheet and adds nothing.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(model.showSaveTemplate());
    EXPECT_EQ(pane.chips()->chips().size(), chipsBefore);

    QTest::mouseClick(child<QPushButton>(&pane, "saveTemplateButton"), Qt::LeftButton);
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->nameField()->text().isEmpty()) << "the name is cleared on every opening";
    // The outer blanks are trimmed, so the chip's title below is "Team chat".
    QTest::keyClicks(sheet->nameField(), "  Team chat ");
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_EQ(pane.chips()->chips().size(), chipsBefore + 1);
    // A new template goes to the end of the grid.
    PresetChip* added = pane.chips()->chips().back();
    EXPECT_EQ(added->preset().title, "Team chat");
    EXPECT_EQ(added->preset().subtitle, "Your template");
    EXPECT_TRUE(added->selected());
    // The prompt now equals a saved template, so there is nothing left to save, just as with the
    // untouched default.
    EXPECT_FALSE(child<QPushButton>(&pane, "saveTemplateButton")->isEnabled());
}

TEST_F(PanesTest, RecorderAcceptsRejectsCancelsAndRestores) {
    SettingsModel model(false);
    AppsPane pane(&model);
    pane.resize(540, 700);
    pane.show();
    auto* recorder = child<QAbstractButton>(&pane, "shortcutRecorder");
    // The keys are sent to another widget of the pane, not to the recorder: while recording, they
    // must be caught wherever they arrive.
    auto* target = child<QWidget>(&pane, "triggerPicker");

    QTest::mouseClick(recorder, Qt::LeftButton);
    ASSERT_TRUE(model.recording());
    EXPECT_TRUE(ShortcutGate::flag()) << "the live hotkey is paused while recording";
    EXPECT_TRUE(labelText(&pane, "recorderHint").startsWith("Esc cancels, Backspace restores Ctrl+Alt+R."));

    // Ctrl+C is reserved: the message shows and the recorder keeps waiting.
    press(target, 8, Qt::ControlModifier, Qt::Key_C);
    EXPECT_TRUE(model.recording());
    EXPECT_TRUE(shown(child<QLabel>(&pane, "shortcutError")));
    EXPECT_TRUE(labelText(&pane, "shortcutError").startsWith("Ctrl+C"));
    // A refused combination leaves the stored shortcut alone.
    EXPECT_EQ(model.shortcut(), Shortcut::defaultShortcut());

    // Ctrl+Shift+S is accepted and stored.
    press(target, 1, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S);
    EXPECT_FALSE(model.recording());
    EXPECT_FALSE(ShortcutGate::flag());
    EXPECT_FALSE(shown(child<QLabel>(&pane, "shortcutError")));
    EXPECT_EQ(model.shortcut().display(), "Ctrl+Shift+S");
    EXPECT_EQ(Prefs::shortcutKeyCode(), 1);
    // Ctrl is kept as the command modifier, so Ctrl+Shift+S is stored as key code 1 with command
    // and shift.
    EXPECT_EQ(Prefs::shortcutModifiers(), Mods::of({Mods::command(), Mods::shift()}).rawValue);

    // A single letter is refused; Esc then ends the recording, keeping the hotkey, clearing the message.
    QTest::mouseClick(recorder, Qt::LeftButton);
    // R without a modifier would take an ordinary letter away from typing, so the recorder shows
    // an error and goes on waiting.
    press(target, 15, Qt::NoModifier, Qt::Key_R);
    EXPECT_TRUE(model.recording());
    EXPECT_FALSE(labelText(&pane, "shortcutError").isEmpty());
    press(target, 53, Qt::NoModifier, Qt::Key_Escape);
    EXPECT_FALSE(model.recording());
    EXPECT_FALSE(ShortcutGate::flag());
    EXPECT_FALSE(shown(child<QLabel>(&pane, "shortcutError"))) << "Esc clears the message with the recording";
    // Esc falls back to the last accepted shortcut, not to the default; Backspace below is what
    // brings the default back.
    EXPECT_EQ(model.shortcut().display(), "Ctrl+Shift+S");
    EXPECT_TRUE(labelText(&pane, "recorderHint").startsWith("Fixes the selected text in any app"));

    // Backspace restores Ctrl+Alt+R.
    QTest::mouseClick(recorder, Qt::LeftButton);
    press(target, 51, Qt::NoModifier, Qt::Key_Backspace);
    EXPECT_FALSE(model.recording());
    EXPECT_EQ(model.shortcut(), Shortcut::defaultShortcut());
    // 15 is the code of R, the key in Ctrl+Alt+R, so the restored default was written to the
    // preferences as well.
    EXPECT_EQ(Prefs::shortcutKeyCode(), 15);
    EXPECT_EQ(static_cast<ShortcutRecorder*>(recorder)->shownText(), "Ctrl+Alt+R");
}

// A row's remove button and the Delete key take an app out of the list.
TEST_F(PanesTest, AppRowsHaveAVisibleRemoveAndTheDeleteKey) {
    SettingsModel model(true);
    AppsPane pane(&model);
    pane.resize(540, 900);
    pane.show();
    // Key events and focus need an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    // Looks the row up anew on each call, because a change to the list can replace the row widgets
    // and leave an old pointer dangling.
    const auto row = [&](const QString& id) { return pane.findChild<QWidget*>("appRow:" + id); };
    ASSERT_NE(row("org.telegram.desktop"), nullptr);
    QTest::mouseClick(row("org.telegram.desktop")->findChild<QToolButton*>("removeAppButton"), Qt::LeftButton);
    // Waits up to a second, since the removal need not have happened when the click returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.apps().contains("org.telegram.desktop"); }, 1000));

    ASSERT_NE(row("com.slack.Slack"), nullptr);
    auto* sw = row("com.slack.Slack")->findChild<QAbstractButton*>("appSwitch");
    // The focus sits on the switch inside the row, so Delete has to work from a child widget and
    // not just from the row itself.
    sw->setFocus();
    QTest::keyClick(sw, Qt::Key_Delete);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.apps().contains("com.slack.Slack"); }, 1000));
    // A removed app must not linger among the disabled ones.
    EXPECT_FALSE(model.disabledApps().contains("com.slack.Slack"));
}

// Deleting a template asks first; the prompt text stays either way.
TEST_F(PanesTest, DeletingATemplateAsksFirst) {
    SettingsModel model(true);
    PromptPane pane(&model);
    pane.resize(540, 600);
    pane.show();
    auto* del = child<QPushButton>(&pane, "deleteTemplateButton");
    EXPECT_FALSE(shown(del)) << "a built-in preset cannot be deleted";
    model.setPrompt("Be brief.");
    // The prompt already equals the new template, so it becomes the selected one and the delete
    // button appears.
    model.saveTemplate("Team");
    ASSERT_TRUE(shown(del));
    // Cancelling comes first and leaves the template in place for the second round, which deletes
    // it.
    for (const char* answer : {"cancel", "deleteButton"}) {
        // This question is modal and holds the click until it is answered. The answer is therefore
        // queued beforehand and runs inside the box's own event loop; queued after the click, it
        // would never be reached.
        QTimer::singleShot(0, [answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->text().contains("“Team”")) << box->text().toStdString();
            if (QString(answer) == "cancel") box->reject();
            else box->findChild<QPushButton*>(answer)->click();
        });
        QTest::mouseClick(del, Qt::LeftButton);
        // One template is left after cancelling and none after the confirmed deletion.
        EXPECT_EQ(model.userPresets().size(), QString(answer) == "cancel" ? 1u : 0u) << answer;
    }
    // Deleting removes the template, not the words in the editor, which are now unsaved text of
    // the user's own.
    EXPECT_EQ(model.prompt(), "Be brief.");
    EXPECT_FALSE(shown(del));
}

TEST_F(PanesTest, SwitchingAnAppOffDimsItsRow) {
    SettingsModel model(true);
    AppsPane pane(&model);
    pane.resize(540, 900);
    pane.show();
    const QString id = "org.telegram.desktop";
    // Looked up on each call, because switching an app rebuilds its row; row and switch pointers
    // must not be kept across the click.
    auto row = [&] { return pane.findChild<QWidget*>("appRow:" + id); };
    auto tone = [&] { return static_cast<ToneLabel*>(row()->findChild<QLabel*>("appName"))->tone(); };
    ASSERT_NE(row(), nullptr);
    ASSERT_FALSE(model.disabledApps().contains(id));
    EXPECT_EQ(tone(), Tone::primary);

    // The app starts switched on, so the first click switches it off and the second on again.
    for (bool on : {false, true}) {
        auto* sw = row()->findChild<Switch*>("appSwitch");
        ASSERT_NE(sw, nullptr);
        QTest::mouseClick(sw, Qt::LeftButton);
        // Lets the rebuild finish before the row is looked up again.
        QCoreApplication::processEvents();
        ASSERT_NE(row(), nullptr);
        EXPECT_EQ(model.disabledApps().contains(id), !on);
        EXPECT_EQ(tone(), on ? Tone::primary : Tone::secondary);
        EXPECT_EQ(row()->findChild<Switch*>("appSwitch")->isChecked(), on);
    }
    // The preview's switched-off messenger is dimmed from the start.
    for (const QString& off : model.disabledApps()) {
        QWidget* r = pane.findChild<QWidget*>("appRow:" + off);
        // A disabled id without a row in the pane is passed over.
        if (!r) continue;
        EXPECT_EQ(static_cast<ToneLabel*>(r->findChild<QLabel*>("appName"))->tone(), Tone::secondary);
    }
}

TEST_F(PanesTest, TriggerChoiceSwapsHintsAndDisablesTheStepper) {
    SettingsModel model(true);
    AppsPane pane(&model);
    pane.show();
    auto* stepper = child<QWidget>(&pane, "minWordsStepper");
    EXPECT_TRUE(stepper->isEnabled());
    // The cast is unchecked: the label with this name has to stay a ToneLabel, or the tone read
    // here is meaningless.
    EXPECT_EQ(static_cast<ToneLabel*>(child<QLabel>(&pane, "enterHint"))->tone(), Tone::primary);
    model.setTrigger(Trigger::shortcut);
    // The minimum word count matters when fixing on Enter, so choosing the shortcut disables its
    // stepper, and the footer says when it applies.
    EXPECT_FALSE(stepper->isEnabled());
    EXPECT_EQ(static_cast<ToneLabel*>(child<QLabel>(&pane, "shortcutHint"))->tone(), Tone::primary);
    EXPECT_EQ(static_cast<ToneLabel*>(child<QLabel>(&pane, "enterHint"))->tone(), Tone::secondary);
    EXPECT_TRUE(labelText(&pane, "shortFooter").endsWith(" Applies when fixing on Enter."));
    EXPECT_TRUE(labelText(&pane, "listFooter").startsWith("In these apps the shortcut fixes"));
    // Covers the singular at 1 and the plural from 2 upwards.
    for (auto [n, text] : std::vector<std::pair<int, const char*>>{{1, "under 1 word"}, {2, "under 2 words"}, {20, "under 20 words"}})
        EXPECT_EQ(AppsPane::wordsText(n), text);
}

TEST_F(PanesTest, ProviderPickerSetsAddressKeyRowAndFooter) {
    SettingsModel model(true);
    ModelPane pane(&model);
    pane.resize(540, 800);
    pane.show();
    auto* picker = child<QComboBox>(&pane, "providerPicker");
    // Picks an entry as a user would. setCurrentIndex alone does not emit activated, which Qt
    // keeps for user choices, so the signal is emitted by hand; the entry is found by the
    // provider's enum value, not its position.
    auto choose = [&](Provider p) {
        const int i = picker->findData(static_cast<int>(p));
        ASSERT_GE(i, 0);
        picker->setCurrentIndex(i);
        emit picker->activated(i);
    };

    choose(Provider::openai);  // from OpenRouter's first recommendation
    EXPECT_TRUE(shown(child<QWidget>(&pane, "keyRow")));
    EXPECT_TRUE(shown(child<QLabel>(&pane, "keyLink")));
    // Taken from the provider's own key page, so the test follows if that address changes.
    const QString host = QUrl(QString::fromStdString(*keyPage(Provider::openai))).host();
    ASSERT_FALSE(host.isEmpty());
    EXPECT_TRUE(labelText(&pane, "keyLink").contains("Get a key at " + host));
    // The model moves along from one provider's first recommendation to the next one's.
    EXPECT_EQ(child<QLineEdit>(&pane, "modelEdit")->text().toStdString(), recommended(Provider::openai).front().id);

    choose(Provider::ollama);
    EXPECT_EQ(model.provider(), Provider::ollama);
    EXPECT_FALSE(shown(child<QWidget>(&pane, "keyRow")));
    EXPECT_TRUE(labelText(&pane, "connectionFooter").startsWith("No key needed"));
    // The label may cut a long address to fit its width, so the full text is compared.
    EXPECT_EQ(child<ElidedLabel>(&pane, "urlText")->fullText().toStdString(), *defaultURL(Provider::ollama));
    EXPECT_FALSE(shown(child<QLineEdit>(&pane, "urlEdit")));
    EXPECT_EQ(child<QLineEdit>(&pane, "modelEdit")->text().toStdString(), recommended(Provider::openai).front().id)
        << "a local provider has no recommendations and keeps the model";

    choose(Provider::custom);
    auto* url = child<QLineEdit>(&pane, "urlEdit");
    EXPECT_TRUE(shown(url));
    // Switching to custom keeps the previous address as a starting point and makes it editable.
    EXPECT_EQ(url->text().toStdString(), *defaultURL(Provider::ollama)) << "custom keeps the address";
    EXPECT_TRUE(labelText(&pane, "connectionFooter").startsWith("Any service with an OpenAI-compatible API"));
    QTest::keyClicks(url, "x");
    // The typed letter lands at the end of the kept address and reaches the model at once, and the
    // provider stays custom.
    EXPECT_EQ(model.baseURL().toStdString(), *defaultURL(Provider::ollama) + "x");
    EXPECT_EQ(model.provider(), Provider::custom);
}

TEST_F(PanesTest, ModelSheetFiltersCountsAndRetries) {
    SettingsModel model(true);
    ModelPane pane(&model);
    pane.show();
    ModelListSheet* sheet = pane.sheet();
    // Two entries carry input and output prices; the third has none and differs in case, for the
    // filter below.
    std::vector<ModelEntry> entries{{"google/gemini-2.5-flash-lite", 0.1, 0.4},
                                    {"openai/gpt-4o-mini", 0.15, 0.6},
                                    {"vendor/Gemini-Pro", std::nullopt, std::nullopt}};
    // The state is set before the sheet opens, so it opens on a loaded list and nothing is
    // fetched.
    model.setModelsState(ModelsState::loaded(entries));
    model.setShowModels(true);
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->shownIds().size(), 3);
    EXPECT_EQ(sheet->hintText(),
              "3 models · price per 1M tokens: input · output. Click a row or press Enter to select it.");

    // Matching ignores case, so GEMINI finds both the lower-case and the mixed-case id, in their
    // original order.
    sheet->setFilter("GEMINI");
    EXPECT_EQ(sheet->shownIds(), QStringList({"google/gemini-2.5-flash-lite", "vendor/Gemini-Pro"}));
    EXPECT_FALSE(sheet->nothingFoundShown());
    sheet->setFilter("nothing-like-this");
    EXPECT_TRUE(sheet->shownIds().isEmpty());
    EXPECT_TRUE(sheet->nothingFoundShown());
    EXPECT_TRUE(sheet->hintText().startsWith("0 models")) << "the hint counts what the filter shows";
    sheet->setFilter("GEMINI");
    EXPECT_TRUE(sheet->hintText().startsWith("2 models"));

    // Choosing sets the model, closes the sheet and clears the model's showModels flag; a flag
    // left on would claim an open sheet.
    sheet->choose("openai/gpt-4o-mini");
    EXPECT_EQ(model.model(), "openai/gpt-4o-mini");
    EXPECT_FALSE(model.showModels());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(child<QLineEdit>(&pane, "modelEdit")->text(), "openai/gpt-4o-mini");

    // Without prices the hint leaves the price part out; a failure offers Retry.
    model.setModelsState(ModelsState::loaded({{"llama3", std::nullopt, std::nullopt}}));
    model.setShowModels(true);
    // With the earlier GEMINI filter still in force llama3 would be hidden.
    EXPECT_TRUE(sheet->shownIds() == QStringList({"llama3"})) << "the filter is cleared on opening";
    // One entry takes the singular, and without a price the part about tokens is gone.
    EXPECT_EQ(sheet->hintText(), "1 model. Click a row or press Enter to select it.");
    // Set while the sheet is open, so it has to change from the list to the error in place.
    model.setModelsState(ModelsState::failed("Invalid key"));
    EXPECT_EQ(labelText(sheet, "failedText"), "Invalid key");
    EXPECT_TRUE(shown(child<QPushButton>(sheet, "retryButton")));
}

// The sheet is used from the keyboard: typing filters, the arrows move the row, Enter chooses.
TEST_F(PanesTest, ModelSheetByKeyboard) {
    SettingsModel model(true);
    ModelPane pane(&model);
    pane.show();
    ModelListSheet* sheet = pane.sheet();
    // Deliberately unsorted: the sheet shows entries in the order it is given.
    model.setModelsState(ModelsState::loaded({{"b/zeta", std::nullopt, std::nullopt},
                                               {"a/Alpha", std::nullopt, std::nullopt},
                                               {"a/beta", std::nullopt, std::nullopt}}));
    model.setShowModels(true);
    // Without an active window QApplication reports no focus widget and the next check would fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    EXPECT_EQ(QApplication::focusWidget(), sheet->searchField()) << "the search field has the focus";
    QTest::keyClicks(sheet->searchField(), "a/");
    EXPECT_EQ(sheet->shownIds(), QStringList({"a/Alpha", "a/beta"}));
    // After filtering, the first match becomes the current row, so Enter has something to choose.
    EXPECT_EQ(sheet->list()->currentRow(), 0) << "a row is always the keyboard's";
    // The arrow key goes to the search field but moves the row in the list, so the user never has
    // to leave the field.
    QTest::keyClick(sheet->searchField(), Qt::Key_Down);
    EXPECT_EQ(sheet->list()->currentRow(), 1);
    QTest::keyClick(sheet->searchField(), Qt::Key_Return);
    EXPECT_EQ(model.model(), "a/beta");
    EXPECT_FALSE(sheet->isVisible());

    // Opened again with an empty filter, so the rows are the three entries once more.
    model.setShowModels(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    sheet->list()->setFocus();
    sheet->list()->setCurrentRow(1);  // the list keeps the service's order: b/zeta, a/Alpha, a/beta
    QTest::keyClick(sheet->list(), Qt::Key_Space);
    EXPECT_EQ(model.model(), "a/Alpha") << "Space chooses too";
}

TEST_F(PanesTest, KeyIsSavedOnceAfterThePauseInTyping) {
    // Declared before the model, so it outlives it: a write made while the model is destroyed
    // would still find the vector.
    std::vector<std::string> writes;
    SettingsModel::setKeyWriterForTesting([&](const std::string& key) { writes.push_back(key); });
    SettingsModel model(false);
    ModelPane pane(&model);
    pane.show();
    auto* field = child<QLineEdit>(&pane, "keyEdit");
    field->setFocus();
    // Two bursts without a pause between them. A save that does not wait for the typing to stop
    // would leave "sk-" as a write of its own.
    QTest::keyClicks(field, "sk-");
    QTest::keyClicks(field, "abc");
    EXPECT_TRUE(writes.empty()) << "nothing is written while typing";
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // Waits 400 ms beyond the model's own delay, so that a slow machine does not fail the test.
    QTest::qWait(SettingsModel::keySaveDelayMs + 400);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "sk-abc");
    EXPECT_EQ(labelText(&pane, "keyState"), "in the keyring");

    // The button turns the dots into readable text and its tooltip then offers the opposite
    // action.
    QTest::mouseClick(child<QAbstractButton>(&pane, "eyeButton"), Qt::LeftButton);
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(child<QAbstractButton>(&pane, "eyeButton")->toolTip(), "Hide key");
    // Hiding and showing stands for leaving the pane and coming back, which must not leave the key
    // readable.
    pane.hide();
    pane.show();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password) << "the key is hidden when the pane is opened again";
}

// One row of the table below: name labels a failure, setup changes a fresh preview model, and
// expected is the complete line.
struct StateLineCase {
    const char* name;
    std::function<void(SettingsModel&)> setup;
    const char* expected;
};

TEST_F(PanesTest, OverviewStateLine) {
    // The cases fix the order of precedence: off beats a missing key, and a missing key beats the
    // list of apps, unless the provider is local and needs none. With no app left on, the line
    // names just the hotkey.
    const std::vector<StateLineCase> cases{
        {"default list with Telegram", [](SettingsModel&) {}, "On · fixes text on Enter in Telegram"},
        {"off", [](SettingsModel& m) { m.setEnabled(false); }, "Off"},
        {"Enter fixing off names the hotkey", [](SettingsModel& m) { m.setAutoOn(false); },
         "On · fixes text on Ctrl+Alt+R in Telegram"},
        {"only another messenger, by name", [](SettingsModel& m) { m.setApps({"com.rtosta.zapzap"}); },
         "On · fixes text on Enter in ZapZap"},
        {"every app switched off", [](SettingsModel& m) { m.setDisabledApps(m.apps()); },
         "On · fixes selected text on Ctrl+Alt+R"},
        {"no key", [](SettingsModel& m) { m.setKeyStored(false); }, "No API key: nothing is fixed yet"},
        {"no key, a local server", [](SettingsModel& m) { m.select(Provider::ollama); m.setKeyStored(false); },
         "On · fixes text on Enter in Telegram"},
        {"no key and off", [](SettingsModel& m) { m.setKeyStored(false); m.setEnabled(false); }, "Off"},
    };
    for (const StateLineCase& c : cases) {
        // A new model per case, so that one case's changes do not carry into the next.
        SettingsModel model(true);
        c.setup(model);
        EXPECT_EQ(OverviewPane::stateLine(model).toStdString(), c.expected) << c.name;
    }
}

TEST_F(PanesTest, OverviewShowsTheLastEditOrTheHint) {
    SettingsModel model(true);
    // The last edit is removed first, so the pane has to show its hint.
    model.setLast(std::nullopt);
    model.setAutoOn(false);
    OverviewPane pane(&model);
    pane.show();
    EXPECT_TRUE(shown(child<QLabel>(&pane, "emptyText")));
    EXPECT_TRUE(labelText(&pane, "emptyText").endsWith(" press Enter")) << "the hint names Enter whatever autoOn is";
    // Set after the pane is shown, so the hint must give way to the edit without reopening.
    model.setLast(LastEdit{"teh cat", "the cat", std::chrono::system_clock::now(), 321});
    EXPECT_FALSE(shown(child<QLabel>(&pane, "emptyText")));
    auto* diff = static_cast<DiffText*>(pane.findChild<QLabel*>("lastDiff"));
    ASSERT_NE(diff, nullptr);
    EXPECT_TRUE(shown(diff));
    // The plain text holds the removed word, then its replacement, then the unchanged rest: "teh",
    // "the", "cat". The HTML form strikes the removed word through.
    EXPECT_EQ(diff->plainText(), "teh the cat");
    EXPECT_TRUE(diff->html(false).contains("line-through"));
}

// Without a key the Overview says so and its button leads to the key field.
TEST_F(PanesTest, AddKeyButtonOpensTheKeyField) {
    SettingsModel model(true);
    SettingsView view(&model);
    view.resize(720, 520);
    view.show();
    // The last check reads the application's focus widget, which needs an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* addKey = child<QPushButton>(&view, "addKeyButton");
    EXPECT_FALSE(shown(addKey)) << "a stored key needs no button";
    model.setKeyStored(false);
    ASSERT_TRUE(shown(addKey));
    QTest::mouseClick(addKey, Qt::LeftButton);
    EXPECT_EQ(model.tab(), SettingsTab::model);
    // The cast brings both pointers to the same type for the comparison.
    EXPECT_EQ(view.currentPane(), static_cast<QWidget*>(view.modelPane()));
    // Changing the tab is not enough: the key field must hold the focus, so the user can paste at
    // once.
    EXPECT_EQ(QApplication::focusWidget(), view.modelPane()->keyEdit());
}

// When the settings cannot be written the window says so, with the file.
TEST_F(PanesTest, SettingsThatCannotBeSavedAreShown) {
    {
        // An ordinary file takes the name of the settings folder, so the folder cannot be made and
        // the write fails. The inner scope closes the file before the settings are used.
        QFile blocker(config_.filePath("zanifa"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // The fixture's reset came before the blocking file existed, so it is repeated.
    Prefs::resetForTesting();
    SettingsModel::setKeyWriterForTesting([](const std::string&) {});
    SettingsModel model(false);
    SettingsView view(&model);
    view.show();
    auto* line = child<QLabel>(&view, "saveProblem");
    EXPECT_FALSE(shown(line)) << "nothing written yet, nothing to say";
    // Changing a setting triggers the write that fails; until then the line has to stay hidden.
    model.setEnabled(false);
    // The report may come later than the setter's return, so it gets up to two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(line); }, 2000));
    EXPECT_TRUE(line->text().startsWith("Settings can't be saved to " + config_.filePath("zanifa")))
        << line->text().toStdString();
}

// Widgets with a style sheet follow a switch between light and dark like the others.
TEST_F(PanesTest, StyledWidgetsFollowAPaletteSwitch) {
    // The application palette is shared by the whole process, so the light one is set explicitly
    // instead of relying on what came before.
    QApplication::setPalette(Theme::palette(false));
    SettingsModel model(true);
    model.setTab(SettingsTab::apps);
    SettingsView view(&model);
    view.show();
    auto* add = child<QWidget>(&view, "addAppButton");
    const QColor light = Theme::palette(false).color(QPalette::ButtonText);
    const QColor dark = Theme::palette(true).color(QPalette::ButtonText);
    // If both palettes had the same button text colour, the comparisons below would prove nothing.
    ASSERT_NE(light, dark);
    EXPECT_EQ(add->palette().color(QPalette::ButtonText), light);
    QApplication::setPalette(Theme::palette(true));
    // Delivers the events posted by the palette change, so a widget that updates on them has done
    // so.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(add->palette().color(QPalette::ButtonText), dark);
    // Switches back as well: this covers the return from dark to light and leaves the light
    // palette for the next test.
    QApplication::setPalette(Theme::palette(false));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(add->palette().color(QPalette::ButtonText), light);
}

// The chooser lists what a menu would show, by name, without terminals; typing filters it.
TEST_F(PanesTest, AppChooserListsInstalledAppsAndFilters) {
    QTemporaryDir apps;
    ASSERT_TRUE(apps.isValid());
    // Writes a minimal desktop entry; the file name without its suffix is the id that the chooser
    // reports.
    const auto write = [&](const QString& id, const QByteArray& body) {
        QFile f(apps.filePath(id + ".desktop"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\n" + body);
    };
    write("org.example.Zed", "Name=Zed\nExec=zed\n");
    write("alpha", "Name=alpha\nExec=alpha\n");
    write("com.example.Beta", "Name=Beta\nName[ru]=Бета\nExec=beta\n");
    // From here to the last entry none may be listed: a terminal program, a terminal emulator by
    // category, entries marked NoDisplay or Hidden, one without a name, and this application
    // itself. The three above them remain.
    write("htop", "Name=Htop\nTerminal=true\nExec=htop\n");
    write("org.example.Term", "Name=Term\nCategories=System;TerminalEmulator;\nExec=term\n");
    write("hidden-menu", "Name=Hidden\nNoDisplay=true\n");
    write("deleted", "Name=Deleted\nHidden=true\n");
    write("nameless", "Exec=x\n");
    write("app.zanifa.Zanifa", "Name=Zanifa\nExec=zanifa\n");
    // Given just the temporary folder, so the programs installed on the machine do not affect the
    // lists.
    DesktopEntries entries({apps.path().toStdString()});
    entries.load();

    const auto ids = [](const std::vector<AppChooser::Choice>& list) {
        QStringList out;
        for (const auto& c : list) out << c.id;
        return out;
    };
    const auto all = AppChooser::choices(entries);
    EXPECT_EQ(ids(all), QStringList({"alpha", "com.example.Beta", "org.example.Zed"})) << "by name, any case";
    EXPECT_EQ(ids(AppChooser::filtered(all, "ZE")), QStringList({"org.example.Zed"}));
    // Beta's name does not contain this text, so the filter must search the ids too.
    EXPECT_EQ(ids(AppChooser::filtered(all, "com.example")), QStringList({"com.example.Beta"}));
    // A filter of blanks counts as none.
    EXPECT_EQ(ids(AppChooser::filtered(all, "  ")), ids(all));
    // The names are taken when the choices are built, so the list is made again after the language
    // change to pick up Name[ru].
    L10n::setForced(Lang::ru);
    const auto ru = AppChooser::choices(entries);
    EXPECT_TRUE(std::any_of(ru.begin(), ru.end(), [](const auto& c) { return c.name == "Бета"; }));
    L10n::setForced(Lang::en);

    AppChooser chooser(entries, {"alpha"}, nullptr);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));
    EXPECT_EQ(QApplication::focusWidget(), chooser.search()) << "the search field has the focus";
    // The letter e leaves Beta and Zed, with Beta current; Down moves on to Zed and Return accepts
    // it, with the focus in the search field throughout.
    QTest::keyClicks(chooser.search(), "e");
    EXPECT_EQ(chooser.shownIds(), QStringList({"com.example.Beta", "org.example.Zed"}));
    QTest::keyClick(chooser.search(), Qt::Key_Down);
    QTest::keyClick(chooser.search(), Qt::Key_Return);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.chosen(), "org.example.Zed");
}

// Every widget that takes the keyboard focus shows it: a ring around it, on every pane.
TEST_F(PanesTest, EveryFocusableWidgetShowsAFocusRing) {
    SettingsModel model(true);
    // Opens the advanced part, so its widgets are tested too.
    model.setAdvancedOpen(true);
    SettingsView view(&model);
    view.resize(720, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    for (SettingsTab tab : allSettingsTabs) {
        model.setTab(tab);
        int checked = 0;
        for (QWidget* w : view.currentPane()->findChildren<QWidget*>()) {
            // Passes over widgets that Tab cannot reach at the moment: without tab focus, hidden
            // or disabled.
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(&view) || !w->isEnabled()) continue;
            w->setFocus(Qt::TabFocusReason);
            // Some widgets pass the focus on to another one or do not keep it, and those are not
            // counted.
            if (QApplication::focusWidget() != w) continue;
            ++checked;
            QWidget* ring = view.focusRing()->ring();
            ASSERT_NE(ring, nullptr) << w->metaObject()->className() << " " << w->objectName().toStdString();
            EXPECT_EQ(view.focusRing()->target(), w);
            // Both rectangles are relative to their parents, so the comparison relies on the ring
            // sharing the widget's parent.
            EXPECT_TRUE(ring->geometry().contains(w->geometry())) << w->metaObject()->className();
        }
        // Guards against a loop that skipped nearly everything and so passed without testing
        // anything.
        EXPECT_GT(checked, 2) << rawValue(tab);
    }
    // A ring whose row was rebuilt comes back with the next focus.
    model.setTab(SettingsTab::apps);
    auto* sw = view.findChild<QWidget*>("appRow:org.telegram.desktop")->findChild<QWidget*>("appSwitch");
    sw->setFocus(Qt::TabFocusReason);
    // Switching the app off rebuilds its row, which takes the focused switch and its ring along.
    model.setApp("org.telegram.desktop", false);
    // Widgets released with deleteLater wait for a DeferredDelete event, which processEvents alone
    // may leave pending, so it is sent explicitly. From here on sw must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    auto* again = view.findChild<QWidget*>("appRow:org.telegram.desktop")->findChild<QWidget*>("appSwitch");
    again->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), again);
    EXPECT_NE(view.focusRing()->ring(), nullptr);
}

// In a wide window the content keeps a readable width, centred.
TEST_F(PanesTest, ContentKeepsAMaximumWidthCentred) {
    SettingsModel model(true);
    model.setTab(SettingsTab::model);
    SettingsView view(&model);
    // Much wider than the content may become, so there is room to spare on both sides.
    view.resize(1600, 700);
    view.show();
    QCoreApplication::processEvents();
    auto* content = view.currentPane()->findChild<QWidget*>("paneContent");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->width(), maxContentWidth);
    const int left = content->geometry().left();
    // QRect's right() is the last pixel inside, hence the extra 1: content 800 wide at left 100 in
    // a parent of 1000 ends at 899, and 1000 - 899 - 1 gives a margin of 100.
    const int right = content->parentWidget()->width() - content->geometry().right() - 1;
    // An odd remainder cannot be split evenly, so one pixel of difference is allowed.
    EXPECT_LE(std::abs(left - right), 1) << "centred";
    view.resize(720, 520);
    QCoreApplication::processEvents();
    EXPECT_LT(content->width(), maxContentWidth) << "a narrow window still uses its whole width";
}

// Under KDE the colour scheme's window, text and accent colours are used; elsewhere ours.
TEST_F(PanesTest, DesktopPaletteFollowsAKdeColourScheme) {
    {
        // Closed at the end of the scope, so the content is on disk before Theme reads it.
        QFile f(config_.filePath("kdeglobals"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\nAccentColor=233,100,20\n[Colors:Window]\nBackgroundNormal=40,44,52\n"
                "ForegroundNormal=220,223,228\n[Colors:View]\nBackgroundNormal=30,33,39\n");
    }
    // Kept so that the variable can be put back at the end; it is shared by the whole process.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    const QPalette dark = Theme::desktopPalette(true);
    EXPECT_EQ(dark.color(QPalette::Window), QColor(40, 44, 52));
    EXPECT_EQ(dark.color(QPalette::WindowText), QColor(220, 223, 228));
    // The base colour comes from the View group, while window and text colours come from the
    // Window group.
    EXPECT_EQ(dark.color(QPalette::Base), QColor(30, 33, 39));
    EXPECT_EQ(dark.color(QPalette::Highlight), QColor(233, 100, 20));
    const QPalette light = Theme::desktopPalette(false);
    EXPECT_EQ(light.color(QPalette::Window), Theme::palette(false).color(QPalette::Window))
        << "a dark scheme does not colour the light palette";
    EXPECT_EQ(light.color(QPalette::Highlight), QColor(233, 100, 20)) << "its accent does";
    // The colour file is still there, so falling back to the built-in palette shows that the
    // desktop's name decides.
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    EXPECT_EQ(Theme::desktopPalette(true).color(QPalette::Window), Theme::palette(true).color(QPalette::Window));
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}

TEST_F(PanesTest, SharedWidgets) {
    // Times stay in milliseconds even above a thousand, without a change to seconds or digit
    // grouping.
    for (auto [ms, text] : std::vector<std::pair<int64_t, const char*>>{{0, "0 ms"}, {587, "587 ms"}, {12345, "12345 ms"}})
        EXPECT_EQ(MsBadge(ms).text(), text);
    // The unit follows the language in force.
    L10n::setForced(Lang::ru);
    EXPECT_EQ(MsBadge(15003).text(), "15003 мс");
    L10n::setForced(Lang::en);

    // A dynamic colour is decided by the palette it is drawn with, not when it is made.
    const DynamicColor c = dynamicColor(Qt::red, Qt::blue);
    // The same object gives the first colour under the light palette and the second under the dark
    // one.
    EXPECT_EQ(c.resolve(Theme::palette(false)), QColor(Qt::red));
    EXPECT_EQ(c.resolve(Theme::palette(true)), QColor(Qt::blue));
    DiffText diff("a", "b");
    EXPECT_NE(diff.html(false), diff.html(true));

    // A long footnote wraps within its width instead of being cut.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // 80 words make 399 characters, far more than fit on one line of 300 pixels.
    ToneLabel* h = hint(QString("word ").repeated(80).trimmed());
    layout->addWidget(h);
    host.resize(300, 400);
    // The label gets its size from the layout once the host is shown.
    host.show();
    EXPECT_LE(h->width(), 300);
    // A label cut to one line would also stay within the width; a height above three lines proves
    // that it wrapped.
    EXPECT_GT(h->height(), 3 * h->fontMetrics().height());
}

}  // namespace
}  // namespace zanifa
