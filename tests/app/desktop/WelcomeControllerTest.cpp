/*
 * Checks the welcome text as a plain string, then the window as the user meets it. The window
 * tests open a WelcomeController, flatten its layout into a list of strings with texts(), and
 * click buttons found by their label. They start from fresh settings in English, so a trigger or
 * language that matters is set before show(). A closed window is deleted through a posted event,
 * which the tests deliver by hand before they ask for window() again.
 */
#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QLayout>
#include <QPushButton>

#include "AppTestEnv.h"
#include "Shortcut.h"
#include "WelcomeController.h"

namespace zanifa {
namespace {

// `starts` and `ends` pin the two ends of the text, so wording in between can change without
// touching the cases.
struct ExplanationCase {
    Lang lang;
    Trigger trigger;
    std::string starts;
    std::string ends;
};

class WelcomeExplanation : public ::testing::TestWithParam<ExplanationCase> {};

TEST_P(WelcomeExplanation, NamesTheHotkeyAndTheLinuxUndo) {
    const auto& c = GetParam();
    L10n::setForced(c.lang);
    const std::string text = WelcomeController::explanation(c.trigger, "Ctrl+Alt+R");
    // Put back before the checks: this suite does not use FreshSettings, and a failing ASSERT
    // would return with the language still forced.
    L10n::setForced(std::nullopt);
    // rfind from position 0 can match only at the very beginning, which makes this a starts-with
    // check.
    EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text;
    // Guards the subtraction below: with a text shorter than `ends` the unsigned difference would
    // wrap and substr would throw.
    ASSERT_GE(text.size(), c.ends.size());
    EXPECT_EQ(text.substr(text.size() - c.ends.size()), c.ends) << text;
    EXPECT_EQ(text.find("⌘"), std::string::npos);
    EXPECT_NE(text.find("Ctrl+Z"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WelcomeExplanation,
    ::testing::Values(
        ExplanationCase{Lang::en, Trigger::enter, "In a messenger from the list, press Enter.",
                        "cancels while Zanifa is working.\n\nIn any app: select some text and press Ctrl+Alt+R."},
        ExplanationCase{Lang::ru, Trigger::enter, "В мессенджере из списка нажмите Enter.",
                        "отменяет её.\n\nВ любом приложении: выделите текст и нажмите Ctrl+Alt+R."},
        ExplanationCase{Lang::en, Trigger::shortcut,
                        "Select text in any app and press Ctrl+Alt+R — Zanifa fixes it in place.",
                        "Esc cancels while Zanifa is working."},
        ExplanationCase{Lang::ru, Trigger::shortcut,
                        "Выделите текст в любом приложении и нажмите Ctrl+Alt+R — Занифа исправит его на месте.",
                        "Esc во время правки отменяет её."}));

TEST(WelcomeExplanationShortcut, DoesNotMentionTheMessengerEnter) {
    L10n::setForced(Lang::en);
    const std::string text = WelcomeController::explanation(Trigger::shortcut, "F5");
    L10n::setForced(std::nullopt);
    EXPECT_EQ(text.find("messenger"), std::string::npos);
    // The shortcut text is one paragraph; the Enter text has a blank line before its "In any app"
    // part.
    EXPECT_EQ(text.find("\n"), std::string::npos);
}

class WelcomeWindow : public FreshSettings {
protected:
    // Lists what the window shows in layout order: a label as its text, a button as its text in
    // square brackets. A container widget is replaced by the labels and buttons inside it, leaving
    // out the hidden ones.
    static QStringList texts(QWidget* w) {
        QStringList out;
        QLayout* layout = w->layout();
        const auto add = [&out](QWidget* v) {
            if (auto* l = qobject_cast<QLabel*>(v)) out << l->text();
            if (auto* b = qobject_cast<QPushButton*>(v)) out << "[" + b->text() + "]";
        };
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* v = layout->itemAt(i)->widget();
            // Spacers and nested layouts have no widget of their own, so they add nothing to the
            // list.
            if (!v) continue;
            add(v);
            // A step's title row and the button row: what they show, in order.
            if (!qobject_cast<QLabel*>(v) && !qobject_cast<QPushButton*>(v))
                for (QWidget* c : v->findChildren<QWidget*>())
                    if (!c->isHidden()) add(c);
        }
        return out;
    }
    // Compares the whole label in the current language, so callers that pass English labels rely
    // on SetUp having forced Lang::en.
    static QPushButton* button(QWidget* w, const QString& text) {
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
};

TEST_F(WelcomeWindow, ShowsTheNineViewsInOrder) {
    Prefs::set("trigger", "shortcut");
    // Key code 96 without modifiers is what the window has to show as "F5" in the expected
    // explanation below.
    Prefs::set("shortcutKeyCode", 96);
    Prefs::set("shortcutModifiers", 0);
    WelcomeController welcome;
    welcome.show();
    ASSERT_NE(welcome.window(), nullptr);
    EXPECT_EQ(welcome.window()->windowTitle(), "Set up Zanifa");
    const QStringList expected = {
        "Zanifa",
        "Zanifa rewrites your text before you send it: it fixes mistakes and awkward phrasing with an AI model.",
        "Step 1. Check keyboard access",
        "[Check keyboard access]",
        "Step 2. Add an API key",
        "[Open Settings]",
        "How it works",
        QString::fromStdString(WelcomeController::explanation(Trigger::shortcut, "F5")),
        "[Done]",
    };
    EXPECT_EQ(texts(welcome.window()), expected);
    EXPECT_EQ(welcome.window()->width(), 460);
}

TEST_F(WelcomeWindow, RussianTitleAndSteps) {
    L10n::setForced(Lang::ru);
    WelcomeController welcome;
    welcome.show();
    EXPECT_EQ(welcome.window()->windowTitle(), "Как настроить Занифу");
    const QStringList t = texts(welcome.window());
    // Stops on a wrong count, because the indexes below go up to 8.
    ASSERT_EQ(t.size(), 9);
    EXPECT_EQ(t[2], "Шаг 1. Проверьте доступ к клавиатуре");
    EXPECT_EQ(t[3], "[Проверить доступ к клавиатуре]");
    EXPECT_EQ(t[5], "[Открыть настройки]");
    EXPECT_EQ(t[8], "[Готово]");
}

TEST_F(WelcomeWindow, SecondShowReusesTheOpenWindowWithoutUpdatingIt) {
    WelcomeController welcome;
    welcome.show();
    QWidget* first = welcome.window();
    Prefs::set("trigger", "shortcut");
    welcome.show();
    EXPECT_EQ(welcome.window(), first);
    // Index 7 is the explanation: title and introduction take 0 and 1, the two steps 2 to 5, the
    // heading 6. It still has the Enter wording, although the trigger changed while the window was
    // open.
    EXPECT_TRUE(texts(first)[7].startsWith("In a messenger"));
}

TEST_F(WelcomeWindow, DoneClosesAndTheNextShowBuildsWithCurrentSettings) {
    WelcomeController welcome;
    welcome.show();
    button(welcome.window(), "Done")->click();
    // Delivers the pending deletion now; until then the closed window object still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(welcome.window(), nullptr);

    Prefs::set("trigger", "shortcut");
    welcome.show();
    ASSERT_NE(welcome.window(), nullptr);
    EXPECT_TRUE(texts(welcome.window())[7].startsWith("Select text in any app"));
}

TEST_F(WelcomeWindow, OpenSettingsCallsTheHookAndStaysOpen) {
    WelcomeController welcome;
    int calls = 0;
    welcome.openSettings = [&] { ++calls; };
    welcome.show();
    button(welcome.window(), "Open Settings")->click();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(welcome.window() && welcome.window()->isVisible());
}

// Where the check can only say "works" the step is left out; a stored key marks its step done.
TEST_F(WelcomeWindow, StepsFollowWhatIsDone) {
    WelcomeController welcome;
    bool stored = false;
    int keyField = 0;
    welcome.accessCanFail = [] { return false; };
    welcome.keyStored = [&] { return stored; };
    // The same button calls openSettings in the test above, where this hook is not set.
    welcome.openKeyField = [&] { ++keyField; };
    welcome.show();
    QStringList t = texts(welcome.window());
    // With the access step left out the numbering closes up, so the key step becomes Step 1 at
    // index 2.
    EXPECT_EQ(t.mid(2, 2), QStringList({"Step 1. Add an API key", "[Open Settings]"}));
    EXPECT_FALSE(t.contains("[Check keyboard access]"));
    button(welcome.window(), "Open Settings")->click();
    EXPECT_EQ(keyField, 1) << "the key step opens the key field";

    stored = true;
    // The window is still open. Showing it again refreshes the done mark, while the explanation
    // keeps the wording it was built with, as the reuse test checks.
    welcome.show();
    t = texts(welcome.window());
    EXPECT_EQ(t.mid(2, 3), QStringList({"Step 1. Add an API key", "✓ Done", "[Open Settings]"}))
        << "the step stays, marked done";
}

TEST_F(WelcomeWindow, ReturnAndEscCloseTheDialogAndNoTrayIsExplained) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        WelcomeController welcome;
        welcome.noTray = true;
        welcome.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(welcome.window()));
        EXPECT_TRUE(texts(welcome.window()).join("\n").contains("run zanifa again"));
        EXPECT_EQ(texts(welcome.window()).last(), "[Done]") << "Done sits last, in the dialog's button row";
        // The key goes to the focused widget, as a real press would, or to the window if nothing
        // has focus. That is why the window must be active first.
        QTest::keyClick(welcome.window()->focusWidget() ? welcome.window()->focusWidget() : welcome.window(), key);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(welcome.window(), nullptr) << key;
    }
}

TEST_F(WelcomeWindow, CheckAccessShowsTheLiveReport) {
    WelcomeController welcome;
    int asked = 0;
    welcome.accessReport = [&] {
        ++asked;
        return std::string("Keyboard access works.");
    };
    welcome.show();
    button(welcome.window(), "Check keyboard access")->click();
    EXPECT_EQ(asked, 1);
    // The click has returned with the report still on screen, so the report must not block in a
    // dialog's own event loop. All top-level windows are searched, as the test has no handle to
    // the one that holds it.
    bool shown = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        for (auto* l : w->findChildren<QLabel*>())
            if (w->isVisible() && l->text() == "Keyboard access works.") shown = true;
    }
    EXPECT_TRUE(shown);
    // Closes whatever the check opened, so it does not linger into later tests, and leaves the
    // welcome window to its controller.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != welcome.window()) w->close();
}

}  // namespace
}  // namespace zanifa
