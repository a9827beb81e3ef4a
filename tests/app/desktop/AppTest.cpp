/*
 * Launches the application object in-process and checks its welcome window, tray icon and tray
 * menu. Tests store preferences first, then construct App and call launch, because the launch
 * reads them to decide what to show. Later changes to preferences are followed by refreshMenu
 * before the menu is examined. Results that depend on the key store arrive asynchronously, so
 * those tests let the event loop run until the state appears.
 */
#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include "App.h"
#include "AppTestEnv.h"

namespace zanifa {
namespace {

// Without a display the keyboard cannot be reached: the program keeps waiting for access.
class AppLaunch : public FreshSettings {
protected:
    // Lists the menu as the user would see it: hidden actions are skipped and each separator
    // becomes "---", so one list comparison covers texts, order and grouping.
    static QStringList titles(QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            if (a->isVisible()) out << (a->isSeparator() ? "---" : a->text());
        return out;
    }
};

TEST_F(AppLaunch, FirstLaunchStoresWelcomedShowsTheWelcomeAndWaitsForAccess) {
    App app;
    app.launch();
    // The flag is stored during the launch itself, which is why setting it beforehand in the other
    // tests keeps the welcome closed.
    EXPECT_TRUE(Prefs::getBool("welcomed", false));
    ASSERT_NE(app.welcome().window(), nullptr);
    EXPECT_TRUE(app.welcome().window()->isVisible());
    EXPECT_FALSE(app.backendInstalled());
    EXPECT_TRUE(app.waitingForTrust());
    EXPECT_TRUE(app.accessItem()->isVisible());
    const std::string report = app.accessReport();
    EXPECT_FALSE(report.empty());
    // The exact reason depends on the session, so only its presence is checked, and that it is not
    // the success message.
    EXPECT_NE(report, "Keyboard access works.");

    // The key step is not marked done before the key store has answered, nor after it said "none".
    QWidget* mark = app.welcome().window()->findChild<QWidget*>("stepDone");
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isHidden());
    // A remote address makes a key necessary, so the missing key turns into a tray warning; its
    // arrival is the sign that the key store has answered.
    Prefs::set("baseURL", "https://api.example.invalid/v1");
    app.refreshMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.trayWarning().has_value(); }, 5000));
    EXPECT_TRUE(mark->isHidden());
}

TEST_F(AppLaunch, LaterLaunchKeepsTheWelcomeClosed) {
    Prefs::set("welcomed", true);
    App app;
    app.launch();
    // The window is not merely hidden: it has not been created.
    EXPECT_EQ(app.welcome().window(), nullptr);
    EXPECT_TRUE(app.waitingForTrust());
}

TEST_F(AppLaunch, MenuItemsInOrderWithTheirKeys) {
    Prefs::set("welcomed", true);
    App app;
    app.launch();
    // The access line comes first because the keyboard is out of reach here. An item that is
    // hidden at this moment, such as the key warning, would not be listed.
    const QStringList expected = {"Access needed: keyboard", "Zanifa: on/off", "Fix on Enter",
                                  "Fix selection: Ctrl+Alt+R", "---", "Settings…", "How to set up…",
                                  "---", "Quit"};
    EXPECT_EQ(titles(app.menu()), expected);
    for (QAction* a : app.menu()->actions())
        EXPECT_TRUE(a->shortcut().isEmpty()) << "no shortcut hints in a tray menu: " << a->text().toStdString();
    // The entry for fixing a selection stays in the menu but cannot be chosen while there is no
    // keyboard access.
    EXPECT_FALSE(app.hotkeyItem()->isEnabled());
    EXPECT_EQ(app.statusItem()->contextMenu(), app.menu());
}

// Without a key the tray says so, and its menu leads to the key field.
TEST_F(AppLaunch, MissingKeyShowsInTheTray) {
    Prefs::set("welcomed", true);
    Prefs::set("baseURL", "https://api.example.invalid/v1");
    App app;
    app.launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.trayWarning().has_value(); }, 5000));
    EXPECT_EQ(*app.trayWarning(), "No API key");
    EXPECT_TRUE(app.warningItem()->isVisible());
    EXPECT_EQ(app.warningItem()->text(), "No API key — Open settings…");
    EXPECT_TRUE(app.statusItem()->toolTip().contains("No API key"));

    // The warning also has to go away again: a change of address followed by a refresh is enough,
    // without a restart.
    Prefs::set("baseURL", "http://localhost:11434/v1");
    app.refreshMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.trayWarning().has_value(); }, 5000)) << "a local server needs none";
}

// A left click on the tray icon opens the settings window.
TEST_F(AppLaunch, TrayClickOpensTheSettings) {
    Prefs::set("welcomed", true);
    Prefs::set("baseURL", "http://localhost:11434/v1");
    App app;
    app.launch();
    // Searches the top-level widgets by object name, so it works whether or not the window has
    // been created yet.
    const auto settingsShown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "settingsWindow" && w->isVisible()) return true;
        return false;
    };
    EXPECT_FALSE(settingsShown());
    // Emits the tray icon's own signal in place of a real click, which would need a tray to click
    // on.
    emit app.statusItem()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(settingsShown());
}

TEST_F(AppLaunch, RussianMenu) {
    // The language is forced before App is constructed, so the menu texts are in Russian from the
    // start.
    L10n::setForced(Lang::ru);
    Prefs::set("welcomed", true);
    App app;
    app.launch();
    const QStringList expected = {"Нужен доступ: клавиатура", "Занифа: вкл/выкл", "Править по Enter",
                                  "Править выделенное: Ctrl+Alt+R", "---", "Настройки…", "Как настроить…",
                                  "---", "Выход"};
    EXPECT_EQ(titles(app.menu()), expected);
}

TEST_F(AppLaunch, TogglesStartCheckedAndStoreTheOpposite) {
    Prefs::set("welcomed", true);
    App app;
    app.launch();
    EXPECT_TRUE(app.enabledItem()->isChecked());
    EXPECT_TRUE(app.autoItem()->isChecked());

    app.enabledItem()->trigger();
    // Compares the stored JSON value itself, so the switch has to write an explicit false; the
    // check on flowConfig below shows that the fixing logic sees it as well.
    EXPECT_EQ(Prefs::getJSON("enabled"), nlohmann::json(false));
    EXPECT_FALSE(app.enabledItem()->isChecked());
    EXPECT_FALSE(Prefs::flowConfig().enabled);

    app.autoItem()->trigger();
    EXPECT_EQ(Prefs::getJSON("autoOn"), nlohmann::json(false));
    EXPECT_FALSE(app.autoItem()->isChecked());

    // Calling the method directly must update both the stored value and the check mark, just as
    // triggering the menu item does.
    app.toggleEnabled();
    EXPECT_EQ(Prefs::getJSON("enabled"), nlohmann::json(true));
    EXPECT_TRUE(app.enabledItem()->isChecked());
}

TEST_F(AppLaunch, RefreshFollowsTheStoredTriggerAndHotkey) {
    Prefs::set("welcomed", true);
    App app;
    app.launch();
    EXPECT_TRUE(app.autoItem()->isVisible());
    Prefs::set("trigger", "shortcut");
    // Key code 1 is shown as S, so together with the modifiers the item reads Shift+Super+S.
    Prefs::set("shortcutKeyCode", 1);
    Prefs::set("shortcutModifiers", 9);  // Shift+Super
    app.refreshMenu();
    // With the shortcut as trigger, the item for fixing on Enter has no purpose and disappears; it
    // returns when the trigger is set back.
    EXPECT_FALSE(app.autoItem()->isVisible());
    EXPECT_EQ(app.hotkeyItem()->text(), "Fix selection: Shift+Super+S");
    Prefs::set("trigger", "enter");
    app.refreshMenu();
    EXPECT_TRUE(app.autoItem()->isVisible());
}

struct InitialCase {
    Lang lang;
    bool enabled;
    std::string letter;
};

// Needs neither settings nor an App object, because App::initial is static and depends only on its
// argument and the current language.
class StatusInitial : public ::testing::TestWithParam<InitialCase> {};

TEST_P(StatusInitial, CapitalWhileEnabled) {
    L10n::setForced(GetParam().lang);
    EXPECT_EQ(App::initial(GetParam().enabled), GetParam().letter);
    // The forced language is global state and this fixture does not restore it, so leaving it set
    // would carry over into later tests.
    L10n::setForced(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Letters, StatusInitial,
                         ::testing::Values(InitialCase{Lang::en, true, "Z"}, InitialCase{Lang::en, false, "z"},
                                           InitialCase{Lang::ru, true, "З"}, InitialCase{Lang::ru, false, "з"}));

TEST_F(AppLaunch, StatusIconChangesWithTheSwitch) {
    Prefs::set("welcomed", true);
    App app;
    app.launch();
    // Both icons are rendered to images of the same size because QIcon offers no comparison, while
    // QImage compares pixels.
    const QImage on = app.statusItem()->icon().pixmap(32, 32).toImage();
    app.toggleEnabled();
    const QImage off = app.statusItem()->icon().pixmap(32, 32).toImage();
    // Makes sure that something was drawn before the switch, so the difference below is not one
    // between a picture and nothing.
    EXPECT_FALSE(on.isNull());
    EXPECT_NE(on, off);
}

}  // namespace
}  // namespace zanifa
