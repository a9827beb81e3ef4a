#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "SystemClipboard.h"
#include "SystemKeys.h"
#include "XTestSupport.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;
using testing::offMain;

bool keyHeld(int keycode) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    char keys[32];
    XQueryKeymap(dpy, keys);
    XCloseDisplay(dpy);
    return keys[keycode / 8] & (1 << (keycode % 8));
}

// The engine's whole conversation with a text field: paste, select all, copy, send.
TEST(SystemKeys, DriveARealTextField) {
    REQUIRE_DISPLAY();
    testing::EntryWindow entry("ZanifaKeys");
    ASSERT_TRUE(entry.ready());
    SystemClipboard clip;
    SystemKeys keys(std::make_shared<KeyLedger>());

    offMain([&] {
        std::any user = *clip.save();
        clip.setString("привет, world");
        keys.paste();
        EXPECT_TRUE(clip.waitForRead(5));
        clip.restore(user);
        clip.clear();
    });
    int64_t before = clip.changeCount();
    offMain([&] {
        keys.selectAll();
        keys.copy();
    });
    ASSERT_TRUE(testing::spinUntil([&] { return clip.changeCount() != before; }, 3000ms));
    std::optional<std::string> copied;
    offMain([&] { copied = clip.string(); });
    EXPECT_EQ(copied, "привет, world");

    offMain([&] { keys.enter(); });
    EXPECT_EQ(entry.result(5000ms), "привет, world");
}

TEST(SystemKeys, ReleaseAModifierTheUserStillHoldsAfterOneSecond) {
    REQUIRE_DISPLAY();
    testing::EntryWindow entry("ZanifaHeld");
    ASSERT_TRUE(entry.ready());
    constexpr int shiftL = 50;
    ASSERT_TRUE(testing::run("xdotool keydown Shift_L"));
    ASSERT_TRUE(keyHeld(shiftL));
    SystemKeys keys(std::make_shared<KeyLedger>());
    auto start = std::chrono::steady_clock::now();
    offMain([&] { keys.enter(); });
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);  // it waited for the user first
    EXPECT_FALSE(keyHeld(shiftL));
    EXPECT_TRUE(entry.result(5000ms).has_value());
}

TEST(SystemKeys, DoNotWaitWhenNoModifierIsHeld) {
    REQUIRE_DISPLAY();
    testing::EntryWindow entry("ZanifaFree");
    ASSERT_TRUE(entry.ready());
    SystemKeys keys(std::make_shared<KeyLedger>());
    auto start = std::chrono::steady_clock::now();
    offMain([&] { keys.enter(); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_TRUE(entry.result(5000ms).has_value());
}

TEST(SystemKeys, RegisterEverySyntheticReturnAndNothingElse) {
    REQUIRE_DISPLAY();
    auto ledger = std::make_shared<KeyLedger>();
    SystemKeys keys(ledger);
    // The presses land in whatever has the focus; only the ledger is looked at here.
    offMain([&] { keys.copy(); });
    EXPECT_FALSE(ledger->consume(SystemKeys::keycodeC));
    offMain([&] { keys.enter(); });
    EXPECT_TRUE(ledger->consume(SystemKeys::keycodeReturn));
    EXPECT_FALSE(ledger->consume(SystemKeys::keycodeReturn));
}

}  // namespace
}  // namespace zanifa
