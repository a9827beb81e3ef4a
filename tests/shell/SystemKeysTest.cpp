#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <QLineEdit>
#include <QPlainTextEdit>

#include <X11/Xlib.h>

#include "SystemClipboard.h"
#include "SystemKeys.h"
#include "XTestSupport.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;
using testing::offMain;
using testing::spinUntil;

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

// Let go within the bound: the wait ends on the release, well before the bound would end it.
TEST(SystemKeys, WaitForAModifierTheUserLetsGoOf) {
    REQUIRE_DISPLAY();
    testing::EntryWindow entry("ZanifaLetGo");
    ASSERT_TRUE(entry.ready());
    ASSERT_TRUE(testing::run("xdotool keydown Shift_L"));
    SystemKeys keys(std::make_shared<KeyLedger>());
    std::chrono::steady_clock::duration took{};
    std::thread user([] {
        std::this_thread::sleep_for(300ms);
        testing::run("xdotool keyup Shift_L");
    });
    offMain([&] {
        auto start = std::chrono::steady_clock::now();
        keys.enter();
        took = std::chrono::steady_clock::now() - start;
    });
    user.join();
    EXPECT_GE(took, 250ms) << "it pressed Return while Shift was down";
    EXPECT_LT(took, 900ms) << "it slept through the release until the bound";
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

// After select-all the collapse leaves the whole text and puts the caret at its very end, in
// single- and multi-line Qt fields (GTK's and Chromium's fields take the same Ctrl+End).
TEST(SystemKeys, CollapseKeepsTheTextWithTheCaretAtTheEnd) {
    REQUIRE_DISPLAY();
    QLineEdit line("hello world");
    QPlainTextEdit multi("line one\nline two\nline three");
    struct Case { const char* what; QWidget* field; std::function<QString()> text; QString want; };
    const Case cases[] = {
        {"line edit", &line, [&] { return line.text(); }, "hello worldX"},
        {"text edit", &multi, [&] { return multi.toPlainText(); }, "line one\nline two\nline threeX"},
    };
    SystemKeys keys(std::make_shared<KeyLedger>());
    for (const Case& c : cases) {
        c.field->setWindowTitle(QString("ZanifaCollapse ") + c.what);
        c.field->show();
        const std::string title = c.field->windowTitle().toStdString();
        ASSERT_TRUE(testing::run("timeout 5 xdotool search --sync --name '^" + title + "$' windowactivate --sync"));
        ASSERT_TRUE(spinUntil([&] { return c.field->hasFocus(); }, 3000ms)) << c.what;
        // In a text edit the caret starts at the beginning, so only a collapse to the end puts the X there.
        offMain([&] {
            keys.selectAll();
            keys.collapseToEnd();
        });
        ASSERT_TRUE(testing::run("xdotool type X"));
        EXPECT_TRUE(spinUntil([&] { return c.text() == c.want; }, 3000ms)) << c.what << ": " << c.text().toStdString();
        c.field->hide();
    }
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
