#include <gtest/gtest.h>

#include <filesystem>

#include "DesktopEntries.h"
#include "FocusTracker.h"
#include "HUD.h"
#include "Workspace.h"
#include "XTestSupport.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;
using testing::spinUntil;

void pause(std::chrono::milliseconds ms) { spinUntil([] { return false; }, ms); }

TEST(HUD, ALaterShowOutlivesTheEarlierOnesTimer) {
    REQUIRE_DISPLAY();
    HUD hud;
    auto start = std::chrono::steady_clock::now();
    hud.show("Правлю…", 0.6);
    ASSERT_TRUE(spinUntil([&] { return hud.isVisible(); }, 2000ms));
    EXPECT_EQ(hud.text(), "Правлю…");
    pause(300ms);
    hud.show("Fixed · Ctrl+Z to undo", 1.5);
    spinUntil([&] { return std::chrono::steady_clock::now() - start >= 1000ms; }, 2000ms);
    EXPECT_TRUE(hud.isVisible());  // the first timer found a newer message
    EXPECT_EQ(hud.text(), "Fixed · Ctrl+Z to undo");
    EXPECT_TRUE(spinUntil([&] { return !hud.isVisible(); }, 3000ms));
}

TEST(HUD, HideTakesAMessageWithoutDurationAwayAtOnce) {
    REQUIRE_DISPLAY();
    HUD hud;
    hud.show("first", 0.3);
    hud.show("Fixing…", std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return hud.isVisible() && hud.text() == "Fixing…"; }, 2000ms));
    pause(500ms);
    EXPECT_TRUE(hud.isVisible());  // no duration: it stays
    int before = hud.generation();
    hud.hide();
    EXPECT_TRUE(spinUntil([&] { return !hud.isVisible(); }, 1000ms));
    EXPECT_GT(hud.generation(), before);
}

TEST(HUD, NeverTakesTheFocusFromTheApplication) {
    REQUIRE_DISPLAY();
    auto dir = std::filesystem::temp_directory_path() / ("zanifa-hud-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto entries = std::make_shared<DesktopEntries>(std::vector<std::string>{dir.string()});
    Workspace workspace(entries);
    testing::EntryWindow entry("ZanifaUnderHUD");
    ASSERT_TRUE(entry.ready());
    ASSERT_EQ(workspace.frontmostApp(), "Zenity");
    HUD hud;
    hud.show("Fixed", 2.0);
    ASSERT_TRUE(spinUntil([&] { return hud.isVisible(); }, 2000ms));
    pause(300ms);
    EXPECT_EQ(workspace.frontmostApp(), "Zenity");
    // Keys still go to the application.
    ASSERT_TRUE(testing::run("xdotool type ok && xdotool key Return"));
    EXPECT_EQ(entry.result(3000ms), "ok");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zanifa
