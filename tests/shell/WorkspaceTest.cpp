/*
 * Drives a Workspace against a live X display and checks the frontmost application, the running
 * ones and the focused window that it reports. Each test gives the workspace its own
 * DesktopEntries, starts it, opens real client windows and then polls through spinUntil, which
 * keeps Qt events served while the answer settles. Without a test display the tests skip. They
 * share one display, so the last test first waits until no application is listed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "DesktopEntries.h"
#include "Workspace.h"
#include "XTestSupport.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(Workspace, KnowsTheFrontmostAndTheRunningApplications) {
    REQUIRE_DISPLAY();
    auto dir = std::filesystem::temp_directory_path() / ("zanifa-ws-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // zenity is known here by an entry naming its window class.
    std::ofstream(dir / "org.example.Asker.desktop")
        << "[Desktop Entry]\nType=Application\nName=Asker\nStartupWMClass=Zenity\n";
    // The list reads just the temporary folder, so the expected id comes from the entry written
    // above and not from what is installed on the machine.
    auto entries = std::make_shared<DesktopEntries>(std::vector<std::string>{dir.string()});
    entries->load();
    Workspace workspace(entries);
    ASSERT_TRUE(workspace.start());
    // Atomic, so the count holds whichever thread the observer is called on.
    std::atomic<int> notified{0};
    workspace.addObserver([&] { ++notified; });

    // Our own window is never listed among the running applications.
    QWidget own;
    own.setWindowTitle("Zanifa itself");
    own.show();

    {
        testing::EntryWindow entry("ZanifaFront");
        ASSERT_TRUE(entry.ready());
        EXPECT_EQ(workspace.frontmostApp(), "org.example.Asker");
        ASSERT_TRUE(testing::spinUntil([&] { return contains(workspace.runningApps(), "org.example.Asker"); }, 3000ms));
        EXPECT_GT(notified.load(), 0);
        // The condition is never true, so this simply serves events for 300 ms; a second listing
        // of the same application would have time to show up before the count below.
        testing::spinUntil([] { return false; }, 300ms);
        auto running = workspace.runningApps();
        EXPECT_EQ(std::count(running.begin(), running.end(), "org.example.Asker"), 1);
        for (const auto& id : running) EXPECT_NE(id, "shell_x11_tests") << "listed itself";
    }
    // The window is gone: so is the application.
    EXPECT_TRUE(testing::spinUntil([&] { return !contains(workspace.runningApps(), "org.example.Asker"); }, 3000ms));
    std::filesystem::remove_all(dir);
}

// The focus names the window; an xterm is a terminal, a dialog is not.
TEST(Workspace, TheFocusNamesTheWindowAndTellsATerminal) {
    REQUIRE_DISPLAY();
    Workspace workspace(std::make_shared<DesktopEntries>(std::vector<std::string>{}));
    ASSERT_TRUE(workspace.start());
    Focus dialog;
    {
        testing::EntryWindow entry("ZanifaNotATerminal");
        ASSERT_TRUE(entry.ready());
        dialog = workspace.frontmost();
        EXPECT_NE(dialog.window, 0u);
        EXPECT_FALSE(dialog.terminal);
        EXPECT_TRUE(workspace.windowPid(dialog.window).has_value());
    }
    testing::Child xterm("xterm -T ZanifaXterm");
    ASSERT_TRUE(testing::run("timeout 5 xdotool search --sync --name '^ZanifaXterm$' windowactivate --sync"));
    EXPECT_TRUE(testing::spinUntil([&] { return workspace.frontmost().terminal; }, 3000ms));
    // The dialog has closed by now; its Focus was kept outside the block so that the two window
    // ids can be compared.
    const Focus term = workspace.frontmost();
    EXPECT_NE(term.window, dialog.window);
    EXPECT_TRUE(workspace.windowPid(term.window).has_value());
}

// The X server gives a closed program's window ids to the next program that connects: once the
// last window has gone, the same id must name the new program, not the old one.
TEST(Workspace, AWindowIdUsedAgainNamesItsNewProgram) {
    REQUIRE_DISPLAY();
    Workspace workspace(std::make_shared<DesktopEntries>(std::vector<std::string>{}));
    ASSERT_TRUE(workspace.start());
    ASSERT_TRUE(testing::spinUntil([&] { return workspace.runningApps().empty(); }, 3000ms))
        << "other windows are open";
    // The id of the first pass, empty until a window has been made; the second pass is meaningful
    // only if it gets the same id.
    std::optional<Window> before;
    for (std::string cls : {"ZanifaFormerOwner", "ZanifaLaterOwner"}) {
        Display* dpy = XOpenDisplay(nullptr);
        ASSERT_TRUE(dpy);
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 100, 0, 0, 0);
        std::string instance = "zanifa";
        // XClassHint takes plain char pointers, which is why the loop holds cls as a modifiable
        // copy.
        XClassHint hint{instance.data(), cls.data()};
        XSetClassHint(dpy, w, &hint);
        XMapWindow(dpy, w);
        // Waits until the server has handled the requests, so that xdotool, a separate client,
        // finds the window.
        XSync(dpy, False);
        if (before && *before != w) {
            XCloseDisplay(dpy);
            GTEST_SKIP() << "the server gave the second program other ids";
        }
        before = w;
        testing::run("timeout 5 xdotool windowactivate --sync " + std::to_string(w));
        EXPECT_TRUE(testing::spinUntil([&] { return workspace.frontmost().window == w; }, 3000ms));
        // No desktop entries are loaded, so the id expected here is the window class itself.
        EXPECT_EQ(workspace.frontmostApp(), cls);
        ASSERT_TRUE(testing::spinUntil([&] { return contains(workspace.runningApps(), cls); }, 3000ms));
        // Closing the connection destroys its window; the wait below lets the workspace see that
        // before the next program connects.
        XCloseDisplay(dpy);
        ASSERT_TRUE(testing::spinUntil([&] { return workspace.runningApps().empty(); }, 3000ms));
    }
}

}  // namespace
}  // namespace zanifa
