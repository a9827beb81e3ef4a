/*
 * Drives a real settings window through a SettingsController and checks its layout, keys, closing
 * and reloading. The tests open the window through the fixture, send it key events or call the
 * model, and then read the view, the model or the stored Prefs. Prefs, the shortcut flag, the
 * forced language and the key writer are shared by the whole process, so the fixture sets them up
 * afresh before each test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include "L10n.h"
#include "Prefs.h"
#include "SettingsController.h"
#include "SettingsModel.h"
#include "SettingsView.h"
#include "SettingsWindow.h"
#include "ShortcutGate.h"

namespace zanifa {
namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        Prefs::resetForTesting();
        ShortcutGate::setFlag(false);
        L10n::setForced(Lang::en);
        // Keys handed to the writer land in keyWrites_ in order, so a test sees both how often and
        // what was written. The lambda holds this, which is why TearDown() has to take it out
        // before the fixture goes.
        SettingsModel::setKeyWriterForTesting([this](const std::string& key) { keyWrites_.push_back(key); });
    }
    void TearDown() override {
        SettingsModel::setKeyWriterForTesting({});
        L10n::setForced(std::nullopt);
        Prefs::resetForTesting();
    }

    // Returns once the window is active or the wait has timed out. Qt matches window shortcuts
    // only in an active window, so a key sent earlier could be lost.
    SettingsWindow* open(SettingsController& c) {
        c.show();
        SettingsWindow* w = c.window();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return w;
    }

    QTemporaryDir config_;
    std::vector<std::string> keyWrites_;
};

TEST_F(WindowTest, TitleSizesAndSections) {
    SettingsController c;
    SettingsWindow* w = open(c);
    EXPECT_EQ(w->windowTitle(), "Zanifa Settings");
    EXPECT_EQ(w->minimumSize(), QSize(680, 460));
    EXPECT_EQ(w->size(), QSize(720, 520));
    QListWidget* sidebar = c.view()->sidebar();
    ASSERT_EQ(sidebar->count(), 4);
    EXPECT_EQ(sidebar->item(3)->text(), "When to fix");
    EXPECT_TRUE(c.view()->findChild<QLabel*>("versionLine")->text().startsWith("Version "));

    // Rows count from zero, so this is the third of the four sections. The model, the visible pane
    // and the stored preference must all follow the choice.
    sidebar->setCurrentRow(2);
    EXPECT_EQ(c.model()->tab(), SettingsTab::prompt);
    EXPECT_EQ(c.view()->currentPane(), reinterpret_cast<QWidget*>(c.view()->promptPane()));
    EXPECT_EQ(Prefs::getString("settingsPane").value_or(""), "prompt");
    sidebar->clearSelection();
    EXPECT_EQ(sidebar->selectedItems().size(), 1) << "one section is always selected";
    EXPECT_EQ(c.model()->tab(), SettingsTab::prompt);
}

TEST_F(WindowTest, EscAndCtrlWCloseButCtrlShiftWDoesNot) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool closes;
    };
    for (const Case& k : {Case{Qt::Key_Escape, Qt::NoModifier, true}, Case{Qt::Key_W, Qt::ControlModifier, true},
                          Case{Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false}}) {
        // Each case needs a controller and window of its own, as a key that closes leaves nothing
        // open for the next case.
        SettingsController c;
        SettingsWindow* w = open(c);
        QTest::keyClick(w, k.key, k.mods);
        EXPECT_EQ(!w->isVisible(), k.closes) << k.key << " " << k.mods;
    }
}

// Esc belongs to an open popup first: it closes the drop-down, not the window.
TEST_F(WindowTest, EscInAnOpenDropDownClosesOnlyTheDropDown) {
    SettingsController c;
    SettingsWindow* w = open(c);
    c.model()->setTab(SettingsTab::model);
    auto* picker = w->findChild<QComboBox*>("providerPicker");
    ASSERT_NE(picker, nullptr);
    picker->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    QWidget* popup = QApplication::activePopupWidget();
    // The key goes to the popup's focused child where there is one, as a real key press would, and
    // otherwise to the popup itself.
    QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
    // Events still queued after the popup closed get 50 ms to run, so that a window closing a
    // little late is noticed too.
    QTest::qWait(50);
    EXPECT_TRUE(w->isVisible()) << "the window stays open";
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible()) << "the next Esc closes it";
}

// "Settings…" and a second start bring back a minimised window.
TEST_F(WindowTest, ShowBringsBackAMinimisedWindow) {
    SettingsController c;
    SettingsWindow* w = open(c);
    EXPECT_FALSE(w->windowIcon().pixmap(32).isNull()) << "the product's icon, bundled where no theme has it";
    w->showMinimized();
    ASSERT_TRUE(w->isMinimized());
    c.show();
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(WindowTest, ClosingSavesThePendingKeyEndsRecordingAndKeepsTheFrame) {
    SettingsController c;
    SettingsWindow* w = open(c);
    c.model()->setTab(SettingsTab::model);
    auto* key = c.view()->findChild<QLineEdit*>("keyEdit");
    ASSERT_NE(key, nullptr);
    QTest::keyClicks(key, "sk-typed");
    // Recording raises the process-wide flag; the checks after close() expect both to be down
    // again.
    c.model()->startRecording();
    ASSERT_TRUE(ShortcutGate::flag());
    w->move(40, 50);
    w->close();
    ASSERT_EQ(keyWrites_.size(), 1u) << "closing writes the key at once";
    EXPECT_EQ(keyWrites_[0], "sk-typed");
    EXPECT_FALSE(c.model()->recording());
    EXPECT_FALSE(ShortcutGate::flag());
    const auto frame = Prefs::getString(SettingsController::frameKey);
    ASSERT_TRUE(frame.has_value());
    // The window has to outlive close(), since its frame is read again here to compare it with the
    // stored text.
    EXPECT_EQ(*frame, w->frameText().toStdString());
    EXPECT_EQ(QString::fromStdString(*frame).split(' ').size(), 4);

    // The next window of a new launch takes that frame.
    SettingsController next;
    next.show();
    EXPECT_EQ(next.window()->frameText().toStdString(), *frame);
}

TEST_F(WindowTest, QuittingWithTheWindowOpenSavesThePendingKey) {
    {
        // The inner scope plays the part of quitting: the controller is destroyed with its window
        // still open, and that alone has to write the key.
        SettingsController c;
        open(c);
        c.model()->setTab(SettingsTab::model);
        auto* key = c.view()->findChild<QLineEdit*>("keyEdit");
        ASSERT_NE(key, nullptr);
        QTest::keyClicks(key, "sk-last");
        EXPECT_TRUE(keyWrites_.empty()) << "still within the pause";
    }
    ASSERT_EQ(keyWrites_.size(), 1u);
    EXPECT_EQ(keyWrites_[0], "sk-last");
}

TEST_F(WindowTest, ShowReloadsWhatChangedElsewhere) {
    SettingsController c;
    SettingsWindow* w = open(c);
    EXPECT_TRUE(c.model()->enabled());
    w->close();
    // Written straight to Prefs, past the model, while the window is closed; the model must have
    // the new value after the next show().
    Prefs::set("enabled", false);
    c.show();
    EXPECT_FALSE(c.model()->enabled());
}

TEST_F(WindowTest, EditingKeysWorkInTheFields) {
    SettingsController c;
    open(c);
    c.model()->setTab(SettingsTab::model);
    auto* field = c.view()->findChild<QLineEdit*>("modelEdit");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // With everything selected, typing replaces the old text, so the field holds exactly "abc"
    // whatever it showed before.
    field->selectAll();
    QTest::keyClicks(field, "abc");
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(field->text(), "abc");
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field->text(), "abc");
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    // The field must be empty between cut and paste, or the "abc" below would not prove that the
    // paste worked.
    EXPECT_TRUE(field->text().isEmpty());
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "abc");
    EXPECT_EQ(c.model()->model(), "abc");
}

}  // namespace
}  // namespace zanifa
