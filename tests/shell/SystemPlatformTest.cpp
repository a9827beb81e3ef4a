#include <gtest/gtest.h>

#include <cstdlib>

#include <QWidget>

#include <X11/Xlib.h>

#include "FocusTracker.h"
#include "HUD.h"
#include "Prefs.h"
#include "SystemPlatform.h"
#include "Workspace.h"
#include "XTestSupport.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;
using testing::spinUntil;

TEST(SystemPlatform, SleepsAndTellsASteadyTime) {
    SystemPlatform plat(std::make_shared<FocusTracker>());
    double a = plat.now();
    plat.sleep(0.05);
    double b = plat.now();
    EXPECT_GE(b - a, 0.045);
    EXPECT_LT(b - a, 5.0);
    plat.sleep(-1);  // nothing to wait for
}

// Focus, password fields and text of a real GTK window, followed through AT-SPI.
class Accessibility : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        if (!FocusTracker::available()) GTEST_SKIP() << "built without AT-SPI";
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
        tracker = std::make_shared<FocusTracker>();
        // A window focused before the tracker listens would never be seen.
        ASSERT_TRUE(spinUntil([&] { return tracker->listening(); }, 8000ms));
        Prefs::resetForTesting();
    }
    void TearDown() override {
        if (tracker) Prefs::remove("useAXValue");
    }

    // Waits until the tracker has seen the focused field's text.
    bool focusedText(const std::string& expected) {
        return spinUntil([&] { return tracker->text(0.15) == expected; }, 8000ms);
    }

    std::shared_ptr<FocusTracker> tracker;
};

TEST_F(Accessibility, SecureInputWhileAPasswordFieldHasFocus) {
    SystemPlatform plat(tracker);
    {
        testing::EntryWindow secret("ZanifaSecret", "--hide-text");
        ASSERT_TRUE(secret.ready());
        EXPECT_TRUE(spinUntil([&] { return plat.secureInput(); }, 8000ms));
    }
    testing::EntryWindow plain("ZanifaPlain", "--entry-text=visible");
    ASSERT_TRUE(plain.ready());
    EXPECT_TRUE(focusedText("visible"));
    EXPECT_FALSE(plat.secureInput());
}

// A password field counts only in the focused window's process: another display or desktop on
// the same accessibility bus may have one focused.
TEST_F(Accessibility, SecureInputOnlyForTheFocusedWindowsProcess) {
    auto workspace = std::make_shared<Workspace>();
    ASSERT_TRUE(workspace->start());
    testing::EntryWindow secret("ZanifaSecretWhose", "--hide-text");
    ASSERT_TRUE(secret.ready());
    ASSERT_TRUE(spinUntil([&] { return SystemPlatform(tracker).secureInput(); }, 8000ms));
    const auto pidOf = [](std::optional<int> pid) {
        return WindowSource{[] { return Focus{std::nullopt, 1, false}; }, [pid](uint64_t) { return pid; }};
    };
    struct Case {
        const char* window;
        WindowSource source;
        bool secure;
    } cases[] = {{"the field's own", Workspace::windows(workspace), true},
                 {"another process's", pidOf(1), false},
                 {"of an unknown process", pidOf(std::nullopt), true}};
    for (const Case& c : cases) EXPECT_EQ(SystemPlatform(tracker, c.source).secureInput(), c.secure) << c.window;
}

TEST_F(Accessibility, SecureInputEndsWhenFocusGoesToAProgramWithoutAccessibility) {
    SystemPlatform plat(tracker);
    testing::EntryWindow secret("ZanifaSecretLeft", "--hide-text");
    ASSERT_TRUE(secret.ready());
    ASSERT_TRUE(spinUntil([&] { return plat.secureInput(); }, 8000ms));
    // This process's own Qt window tells AT-SPI nothing.
    QWidget other;
    other.setWindowTitle("ZanifaSilentWindow");
    other.show();
    ASSERT_TRUE(testing::run("timeout 5 xdotool search --sync --name '^ZanifaSilentWindow$' windowactivate --sync"));
    EXPECT_TRUE(spinUntil([&] { return !plat.secureInput(); }, 5000ms));
}

TEST_F(Accessibility, FocusedTextOnlyWhenAllowedAndNotBlank) {
    SystemPlatform plat(tracker);
    testing::EntryWindow entry("ZanifaText", "--entry-text='  two words '");
    ASSERT_TRUE(entry.ready());
    ASSERT_TRUE(focusedText("  two words "));
    EXPECT_EQ(plat.axText(), std::nullopt);  // the setting is off by default
    Prefs::set("useAXValue", true);
    EXPECT_EQ(plat.axText(), "  two words ");
    // The caret sits in the entry, on the screen, with a line's height.
    std::optional<QRect> caret = tracker->caretRect(0.15);
    ASSERT_TRUE(caret);
    EXPECT_GT(caret->height(), 0);
    EXPECT_LT(caret->height(), 400);
    EXPECT_GE(caret->left(), 0);
    EXPECT_GE(caret->top(), 0);

    // The HUD shows up 6 px below that caret, at its left edge.
    HUD hud(tracker);
    hud.show("Fixed", 2.0);
    ASSERT_TRUE(spinUntil([&] { return hud.isVisible(); }, 2000ms));
    EXPECT_EQ(hud.frame().topLeft(), QPoint(caret->left(), caret->top() + caret->height() + 6));
}

TEST_F(Accessibility, ABlankFieldIsAlwaysTold) {
    SystemPlatform plat(tracker);
    testing::EntryWindow entry("ZanifaBlank", "--entry-text='   '");
    ASSERT_TRUE(entry.ready());
    ASSERT_TRUE(focusedText("   "));
    EXPECT_EQ(plat.axText(), "   ") << "even with the setting off";
}

// A text field is editable, a dialog's button is not, and a window whose program tells
// accessibility nothing gets no answer at all (not the answer of the window before it).
TEST_F(Accessibility, EditableTellsAFieldFromTheRest) {
    auto workspace = std::make_shared<Workspace>();
    ASSERT_TRUE(workspace->start());
    SystemPlatform plat(tracker, Workspace::windows(workspace));
    testing::EntryWindow entry("ZanifaEditable", "--entry-text=words");
    ASSERT_TRUE(entry.ready());
    ASSERT_TRUE(focusedText("words"));
    EXPECT_TRUE(spinUntil([&] { return plat.focusEditable() == std::optional<bool>(true); }, 5000ms));

    QWidget silent;
    silent.setWindowTitle("ZanifaSilentEditable");
    silent.show();
    ASSERT_TRUE(testing::run("timeout 5 xdotool search --sync --name '^ZanifaSilentEditable$' windowactivate --sync"));
    EXPECT_TRUE(spinUntil([&] { return plat.focusEditable() == std::nullopt; }, 5000ms));
    EXPECT_EQ(plat.axText(), std::nullopt);

    testing::Child info("zenity --info --title=ZanifaButton --text=hello");
    ASSERT_TRUE(testing::run("timeout 5 xdotool search --sync --name '^ZanifaButton$' windowactivate --sync"));
    EXPECT_TRUE(spinUntil([&] { return plat.focusEditable() == std::optional<bool>(false); }, 5000ms));
    EXPECT_EQ(plat.axText(), std::nullopt);
}

// A field focused before the tracker starts is known without a focus change.
TEST_F(Accessibility, KnowsTheFieldFocusedBeforeItStarted) {
    tracker.reset();
    testing::EntryWindow secret("ZanifaSecretFirst", "--hide-text");
    ASSERT_TRUE(secret.ready());
    tracker = std::make_shared<FocusTracker>();
    SystemPlatform plat(tracker);
    EXPECT_TRUE(spinUntil([&] { return plat.secureInput(); }, 8000ms));
}

// The whole keyboard grabbed by another X client, as a grabbed key does while it is down.
class KeyboardGrab {
public:
    KeyboardGrab() : dpy_(XOpenDisplay(nullptr)) {
        held_ = dpy_ && XGrabKeyboard(dpy_, DefaultRootWindow(dpy_), False, GrabModeAsync, GrabModeAsync,
                                      CurrentTime) == GrabSuccess;
        if (dpy_) XSync(dpy_, False);
    }
    ~KeyboardGrab() {
        if (!dpy_) return;
        if (held_) XUngrabKeyboard(dpy_, CurrentTime);
        XCloseDisplay(dpy_);
    }
    bool held() const { return held_; }

private:
    Display* dpy_;
    bool held_ = false;
};

// GTK tells AT-SPI its password field lost the focus to the grab of the Return being pressed:
// that Return must still find a password field in the focused window. Without the window's
// process (the rule for desktops where no grab takes the focus), only a focused field counts.
TEST_F(Accessibility, SecureInputWhileAGrabHoldsThePasswordFieldsKeyboard) {
    auto workspace = std::make_shared<Workspace>();
    ASSERT_TRUE(workspace->start());
    SystemPlatform plat(tracker, Workspace::windows(workspace));
    testing::EntryWindow secret("ZanifaSecretGrabbed", "--hide-text");
    ASSERT_TRUE(secret.ready());
    ASSERT_TRUE(spinUntil([&] { return plat.secureInput(); }, 8000ms));
    KeyboardGrab grab;
    ASSERT_TRUE(grab.held());
    EXPECT_TRUE(spinUntil([&] { return !tracker->passwordFocused(); }, 5000ms));
    EXPECT_TRUE(plat.secureInput());
}

// While a key grab (ours, for a held Return) holds the keyboard, GTK tells AT-SPI its field
// lost the focus; the field is still the focused window's, and its answers still count.
TEST_F(Accessibility, AFieldStaysKnownWhileAGrabHoldsTheKeyboard) {
    auto workspace = std::make_shared<Workspace>();
    ASSERT_TRUE(workspace->start());
    SystemPlatform plat(tracker, Workspace::windows(workspace));
    testing::EntryWindow entry("ZanifaGrabbed", "--entry-text=words");
    ASSERT_TRUE(entry.ready());
    ASSERT_TRUE(focusedText("words"));
    std::optional<QRect> caret;
    ASSERT_TRUE(spinUntil([&] { return (caret = tracker->caretRect(0.15)).has_value(); }, 5000ms));

    KeyboardGrab grab;
    ASSERT_TRUE(grab.held());
    // The caret is told only while the field has the focus: gone once the loss is heard of.
    EXPECT_TRUE(spinUntil([&] { return !tracker->caretRect(0.15); }, 5000ms));
    EXPECT_EQ(plat.focusEditable(), std::optional<bool>(true));
    Prefs::set("useAXValue", true);
    EXPECT_EQ(plat.axText(), "words");
    // The HUD of the run the held key started sits below the field's caret, not at the mouse.
    HUD hud(tracker, [&] { return plat.focusedPid(); });
    hud.show("Fixing", 2.0);
    ASSERT_TRUE(spinUntil([&] { return hud.isVisible(); }, 2000ms));
    EXPECT_EQ(hud.frame().topLeft(), QPoint(caret->left(), caret->top() + caret->height() + 6));
}

}  // namespace
}  // namespace zanifa
