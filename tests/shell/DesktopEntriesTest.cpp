/*
 * Checks how desktop entries are read, named and matched to windows. The fixture writes a user's
 * and a system's folder of entries below a temporary root and loads an index over both. The tests
 * then ask that index for entries, names, window matches and terminals, or change the files and
 * refresh it. The last two tests need no index: they check how an id follows from a path and which
 * folders the environment leads to.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DesktopEntries.h"

namespace fs = std::filesystem;

namespace zanifa {
namespace {

// Creates missing folders on the way and replaces a file that exists. The stream is a temporary,
// so the file is written out and closed before this returns.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Two application folders: the user's, which wins, and the system's.
class DesktopEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep runs at the same time apart; what an earlier run
        // left under the same name is removed first.
        root = fs::temp_directory_path() / ("zanifa-entries-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        user = root / "home/applications";
        system = root / "usr/applications";
        write(user / "org.telegram.desktop.desktop",
              "[Desktop Entry]\nType=Application\nName=Telegram Desktop\nName[ru]=Телеграм\n"
              "Icon=telegram\nStartupWMClass=TelegramDesktop\n\n[Desktop Action quit]\nName=Quit\n");
        write(user / "slack.desktop", "[Desktop Entry]\nType=Application\nName=Slack\nStartupWMClass=Slack\n");
        write(user / "hidden.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
        write(user / "kde/org.kde.konsole.desktop",
              "[Desktop Entry]\nType=Application\nName=Konsole\nCategories=Qt;KDE;System;TerminalEmulator;\n");
        // slack and hidden exist in both folders under the same id, with different contents, so
        // the tests can tell which folder won: "Slack" against "Old Slack", and Hidden=true
        // against a plain entry.
        write(system / "slack.desktop", "[Desktop Entry]\nType=Application\nName=Old Slack\n");
        write(system / "hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden Here\n");
        write(system / "signal-desktop.desktop",
              "[Desktop Entry]\nType=Application\nName=Signal\nNoDisplay=true\nIcon=/opt/signal/icon.png\n");
        write(system / "obsidian.desktop", "[Desktop Entry]\nType=Application\nName=Obsidian\n");
        write(system / "site.desktop", "[Desktop Entry]\nType=Link\nName=A link\nURL=https://example.org\n");
        // The order of this list is the precedence, so the user's folder has to come first.
        entries = std::make_unique<DesktopEntries>(std::vector<std::string>{user.string(), system.string()});
        entries->load();
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root, user, system;
    std::unique_ptr<DesktopEntries> entries;
};

TEST_F(DesktopEntriesTest, ReadsTheMainGroupWithEarlierFoldersWinning) {
    auto telegram = entries->find("org.telegram.desktop");
    ASSERT_TRUE(telegram);
    EXPECT_EQ(telegram->name, "Telegram Desktop");  // not the action's Name
    EXPECT_EQ(telegram->nameRu, "Телеграм");
    EXPECT_EQ(telegram->icon, "telegram");
    EXPECT_EQ(telegram->startupWMClass, "TelegramDesktop");
    EXPECT_EQ(entries->find("slack")->name, "Slack");
    EXPECT_TRUE(entries->find("signal-desktop")->noDisplay);
    // A subfolder becomes part of the id, joined with a dash: kde/org.kde.konsole.desktop gives
    // kde-org.kde.konsole.
    EXPECT_TRUE(entries->installed("kde-org.kde.konsole"));
    // Hidden in the user's folder hides the system's entry; links are no applications.
    EXPECT_FALSE(entries->installed("hidden"));
    EXPECT_FALSE(entries->installed("site"));
    // Nine files leave five entries: Telegram, Slack, Konsole, Signal and Obsidian. NoDisplay does
    // not remove Signal, while the system's slack, both hidden files and the link drop out.
    EXPECT_EQ(entries->all().size(), 5u);
}

TEST_F(DesktopEntriesTest, NamesFollowTheLanguage) {
    EXPECT_EQ(entries->name("org.telegram.desktop", Lang::ru), "Телеграм");
    EXPECT_EQ(entries->name("org.telegram.desktop", Lang::en), "Telegram Desktop");
    // An entry without a Russian name gives its plain one, and an id without an entry is its own
    // name.
    EXPECT_EQ(entries->name("slack", Lang::ru), "Slack");
    EXPECT_EQ(entries->name("com.example.Unknown", Lang::en), "com.example.Unknown");
}

struct ResolveCase {
    const char* what;
    WindowIdentity window;
    std::optional<std::string> expected;
};
// GoogleTest finds this by the type's namespace and prints the case's description instead of its
// raw bytes.
inline void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.what; }

class Resolution : public DesktopEntriesTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(Resolution, FindsTheApplicationId) {
    const ResolveCase& c = GetParam();
    EXPECT_EQ(entries->resolve(c.window), c.expected) << c.what;
}

// A window's four texts are the GTK application id, the KDE desktop file, and the instance and
// class of WM_CLASS. The cases fix the order. The first two win even when the index has no such
// entry, StartupWMClass comes next, then entry ids, and last the class itself. So class "Slack"
// beats the entry named by instance "signal-desktop". A suffix from "._" on is cut off:
// "obsidian._a1b2c3" gives "obsidian".
INSTANTIATE_TEST_SUITE_P(
    Windows, Resolution,
    ::testing::ValuesIn(std::vector<ResolveCase>{
        {"GTK application id first", {"org.gnome.Nautilus", "slack.desktop", "slack", "Slack"}, "org.gnome.Nautilus"},
        {"KDE desktop file", {"", "org.kde.dolphin.desktop", "dolphin", "Dolphin"}, "org.kde.dolphin"},
        {"StartupWMClass by class", {"", "", "telegram-desktop", "TelegramDesktop"}, "org.telegram.desktop"},
        {"StartupWMClass by instance", {"", "", "TelegramDesktop", "Other"}, "org.telegram.desktop"},
        {"StartupWMClass before entry id", {"", "", "signal-desktop", "Slack"}, "slack"},
        {"entry id is the instance", {"", "", "signal-desktop", "Signal"}, "signal-desktop"},
        {"entry id is the lower-cased class", {"", "", "Navigator", "Signal-Desktop"}, "signal-desktop"},
        {"no entry: the class", {"", "", "zenity", "Zenity"}, "Zenity"},
        {"hash suffix stripped", {"", "", "obsidian._a1b2c3", "obsidian._a1b2c3"}, "obsidian"},
        {"hash suffix stripped from the class", {"", "", "", "Tool._9f8e"}, "Tool"},
        {"nothing known", {"", "", "", ""}, std::nullopt},
    }));

TEST_F(DesktopEntriesTest, RefreshSeesNewFilesAndLeavesAnUnchangedIndexAlone) {
    // This refresh finds the folders as load() left them; the two below follow one file added and
    // the same file removed.
    entries->refresh();
    EXPECT_FALSE(entries->installed("com.slack.Slack"));
    write(user / "com.slack.Slack.desktop", "[Desktop Entry]\nType=Application\nName=Slack (Flatpak)\n");
    entries->refresh();
    EXPECT_TRUE(entries->installed("com.slack.Slack"));
    fs::remove(user / "com.slack.Slack.desktop");
    entries->refresh();
    EXPECT_FALSE(entries->installed("com.slack.Slack"));
}

TEST_F(DesktopEntriesTest, TellsTerminalsByCategoryOrCommonWindowClass) {
    struct Case { const char* what; std::optional<std::string> id; WindowIdentity window; bool want; };
    // Konsole has an entry in the terminal category; the other terminals have none here and must
    // be known by window class. "St" with instance "st-256color" counts, but "stellarium" must
    // not, so a bare "st" prefix is not enough.
    const Case cases[] = {
        {"entry in the category", std::string("kde-org.kde.konsole"), {"", "", "konsole", "konsole"}, true},
        {"xterm", std::string("XTerm"), {"", "", "xterm", "XTerm"}, true},
        {"urxvt", std::nullopt, {"", "", "urxvt", "URxvt"}, true},
        {"st", std::nullopt, {"", "", "st-256color", "St"}, true},
        {"Alacritty", std::nullopt, {"", "", "Alacritty", "Alacritty"}, true},
        {"kitty", std::nullopt, {"", "", "kitty", "kitty"}, true},
        {"foot", std::nullopt, {"", "", "foot", "foot"}, true},
        {"wezterm", std::nullopt, {"", "", "org.wezfurlong.wezterm", "org.wezfurlong.wezterm"}, true},
        {"an entry elsewhere", std::string("slack"), {"", "", "slack", "Slack"}, false},
        {"a class that only starts like one", std::nullopt, {"", "", "stellarium", "Stellarium"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(entries->isTerminal(c.id, c.window), c.want) << c.what;
}

TEST(DesktopEntryIds, ComeFromTheFileName) {
    // Just the last ".desktop" is the suffix, so an id may itself end in ".desktop".
    EXPECT_EQ(DesktopEntries::idFromPath("/usr/share/applications/org.telegram.desktop.desktop"),
              "org.telegram.desktop");
    EXPECT_EQ(DesktopEntries::idFromPath("/usr/share/applications/kde4/kate.desktop"), "kde4-kate");
    // Outside an applications folder the file name alone makes the id; the folders above it are
    // left out.
    EXPECT_EQ(DesktopEntries::idFromPath("/home/u/Downloads/tool.desktop"), "tool");
    EXPECT_EQ(DesktopEntries::idFromPath("/usr/share/applications/readme.txt"), std::nullopt);
}

TEST(DesktopEntryDirs, FollowTheXdgVariables) {
    setenv("XDG_DATA_HOME", "/h/data", 1);
    // The empty part and the second /a both drop out, and the user's folder stays in front.
    setenv("XDG_DATA_DIRS", "/a:/b::/a", 1);
    EXPECT_EQ(DesktopEntries::searchDirs(),
              (std::vector<std::string>{"/h/data/applications", "/a/applications", "/b/applications"}));
    unsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(DesktopEntries::searchDirs(), (std::vector<std::string>{"/h/data/applications",
                                                                      "/usr/local/share/applications",
                                                                      "/usr/share/applications"}));
}

}  // namespace
}  // namespace zanifa
