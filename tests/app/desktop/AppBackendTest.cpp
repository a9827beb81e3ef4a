#include <QFile>
#include <QTest>
#include <atomic>
#include <thread>

#include "App.h"
#include "AppTestEnv.h"
#include "FakeWorld.h"
#include "RunningApps.h"
#include "SettingsModel.h"

namespace zanifa {
namespace {

// A desktop whose keyboard access is what the test says it is.
class StubDesktop : public DesktopBackend {
public:
    StubDesktop(Status status, bool taken, std::string reason)
        : status_(status), taken_(taken), reason_(std::move(reason)) {}

    Backend kind() const override { return Backend::sway; }
    std::shared_ptr<Clipboard> clipboard() override { return world_; }
    std::shared_ptr<KeySender> keys() override { return world_; }
    std::shared_ptr<Platform> platform() override { return world_; }
    std::shared_ptr<HUDPresenter> hud() override { return world_; }
    bool install(Engine) override { return status_ == Status::working; }
    Status status() const override { return status_; }
    std::string reason() const override { return reason_; }
    bool hotkeyTaken() const override { return taken_; }
    void setHotkeyTakenObserver(std::function<void(bool)> observer) override { observer_ = std::move(observer); }
    // What a desktop that refuses keys after the start does: tells from a thread of its own.
    void becomes(Status status, std::string reason) {
        status_ = status;
        reason_ = std::move(reason);
        std::thread([observer = observer_, taken = taken_] { observer(taken); }).join();
    }
    void setFocusObserver(std::function<void(const Focus&)>) override {}
    void holdChanged() override { ++holdChanges; }
    void settingsChanged() override { ++settingsChanges; }
    bool release(std::chrono::milliseconds) override { return true; }
    void resume() override {}
    std::shared_ptr<RunningApps> runningApps() override { return apps; }

    std::atomic<int> holdChanges{0}, settingsChanges{0};
    std::shared_ptr<RunningApps> apps;

private:
    std::shared_ptr<FakeWorld> world_ = std::make_shared<FakeWorld>();
    std::atomic<Status> status_;
    bool taken_;
    std::string reason_;
    std::function<void(bool)> observer_;
};

struct ReportCase {
    const char* name;
    Lang lang;
    bool xwaylandOnly;
    DesktopBackend::Status status;
    bool taken;
    std::vector<std::string> says;  // parts of the report
    bool canFail;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class AccessReport : public FreshSettings, public ::testing::WithParamInterface<ReportCase> {};

// The welcome's keyboard check says what works in this session.
TEST_P(AccessReport, SaysWhatWorksInThisSession) {
    const ReportCase& c = GetParam();
    Prefs::set("welcomed", true);
    L10n::setForced(c.lang);
    BackendChoice choice{Backend::x11, c.xwaylandOnly, "test"};
    App app(choice, [&](BackendChoice&, const BackendNeeds&) {
        return std::make_unique<StubDesktop>(c.status, c.taken, "The compositor refuses the bindings.");
    });
    app.launch();
    const std::string report = app.accessReport();
    for (const std::string& part : c.says) EXPECT_NE(report.find(part), std::string::npos) << report;
    EXPECT_EQ(app.welcome().accessCanFail(), c.canFail) << report;
}

using S = DesktopBackend::Status;
const ReportCase reportCases[] = {
    {"X11Works", Lang::en, false, S::working, false, {"Keyboard access works."}, false},
    {"X11HotkeyTaken", Lang::en, false, S::working, true, {"Keyboard access works, but Ctrl+Alt+R is taken"}, true},
    {"XWaylandOnly", Lang::en, true, S::working, false, {"only in applications running through XWayland"}, true},
    {"XWaylandOnlyHotkeyTaken", Lang::en, true, S::working, true,
     {"only in applications running through XWayland", "Ctrl+Alt+R is taken"}, true},
    {"XWaylandOnlyRussian", Lang::ru, true, S::working, false, {"только в приложениях, работающих через XWayland"}, true},
    {"BackendUnavailable", Lang::en, false, S::unavailable, false, {"The compositor refuses the bindings."}, true},
};

INSTANTIATE_TEST_SUITE_P(Sessions, AccessReport, ::testing::ValuesIn(reportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Qt waits for an X display only where the X11 backend has windows to serve.
TEST(QtPlatform, WaitsForXOnlyWhereX11Serves) {
    struct Case {
        BackendChoice choice;
        std::string display;
        QtPlatform platform;
    };
    const Case cases[] = {
        {{Backend::x11, false, ""}, ":0", QtPlatform::xcb},
        {{Backend::x11, false, ""}, "", QtPlatform::xcb},  // a session still starting: wait for it
        {{Backend::x11, true, ""}, ":1", QtPlatform::xcb},  // the HUD beside XWayland windows
        {{Backend::x11, true, ""}, "", QtPlatform::wayland},
        {{Backend::sway, false, ""}, ":1", QtPlatform::wayland},
        {{Backend::kwin, false, ""}, "", QtPlatform::wayland},
    };
    for (const Case& c : cases) {
        SessionEnvironment env{"wayland", "wayland-1", c.display, ""};
        EXPECT_EQ(qtPlatformFor(c.choice, env), c.platform)
            << backendName(c.choice.backend) << " xwaylandOnly=" << c.choice.xwaylandOnly << " DISPLAY=" << c.display;
    }
}

class AppBackend : public FreshSettings {
protected:
    // A launched program on a working stub desktop, which `desktop` then points to.
    std::unique_ptr<App> launchOnStub() {
        Prefs::set("welcomed", true);
        auto app = std::make_unique<App>(BackendChoice{}, [this](BackendChoice&, const BackendNeeds&) {
            auto made = std::make_unique<StubDesktop>(DesktopBackend::Status::working, false, "");
            desktop = made.get();
            return made;
        });
        app->launch();
        return app;
    }
    StubDesktop* desktop = nullptr;
};

// A Wayland session no backend serves: X11 for the XWayland windows, said in the log and the check.
TEST_F(AppBackend, AWaylandSessionWithoutABackendIsLoggedAndReported) {
    Prefs::set("welcomed", true);
    const BackendChoice choice = probeBackend({"wayland", "wayland-0", "", ""}, {});
    {
        App app(choice);
        app.launch();
        EXPECT_EQ(app.backendChoice().backend, Backend::x11);
        EXPECT_TRUE(app.backendChoice().xwaylandOnly);
        EXPECT_NE(app.accessReport().find("no XWayland display"), std::string::npos) << app.accessReport();
        EXPECT_TRUE(app.welcome().accessCanFail());
    }
    QFile log(dir_.filePath("state/zanifa/zanifa.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(
        "backend: x11, XWayland only (Wayland session without a supported compositor, no XWayland display)"));
}

// The backend hears of every settings change, and of the engine's hold set changing with it.
TEST_F(AppBackend, SettingsChangesReachTheBackend) {
    auto app = launchOnStub();
    ASSERT_TRUE(app->backendInstalled());
    const int settingsBefore = desktop->settingsChanges, holdBefore = desktop->holdChanges;
    Prefs::set("shortcutKeyCode", 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop->settingsChanges > settingsBefore; }, 5000));
    EXPECT_GT(desktop->holdChanges, holdBefore);
}

// Enter taken by another program after the start (a global shortcut on KWin): the status menu
// says so and leads to the check, which says what to do; once it is free again the item goes.
TEST_F(AppBackend, EnterRefusedAfterTheStartShowsInTheMenu) {
    auto app = launchOnStub();
    ASSERT_TRUE(app->backendInstalled());
    EXPECT_FALSE(app->accessItem()->isVisible());

    desktop->becomes(DesktopBackend::Status::grabsRefused, "Another program holds Enter as its global shortcut.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->accessItem()->isVisible(); }, 5000));
    EXPECT_EQ(app->accessItem()->text(), "Enter or Esc taken by another program…");
    EXPECT_EQ(app->accessReport(), "Another program holds Enter as its global shortcut.");
    EXPECT_TRUE(app->welcome().accessCanFail());

    desktop->becomes(DesktopBackend::Status::working, "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->accessItem()->isVisible(); }, 5000));
    EXPECT_EQ(app->accessReport(), "Keyboard access works.");
}

class ListedApps : public RunningApps {
public:
    using RunningApps::publish;
};

// The settings window lists the applications the backend sees (on Wayland, not only XWayland's).
TEST_F(AppBackend, TheSettingsWindowListsTheBackendsApplications) {
    Prefs::set("welcomed", true);
    auto apps = std::make_shared<ListedApps>();
    apps->publish({"zenity"});
    App app({}, [&](BackendChoice&, const BackendNeeds&) {
        auto made = std::make_unique<StubDesktop>(DesktopBackend::Status::working, false, "");
        made->apps = apps;
        return made;
    });
    app.launch();
    SettingsModel model(false);
    ASSERT_EQ(model.runningApps().size(), 1);
    EXPECT_EQ(model.runningApps()[0].id, "zenity");
    SettingsModel::useRunningApps(nullptr);
}

}  // namespace
}  // namespace zanifa
