/*
 * Checks that the list a SettingsModel shows follows a RunningApps source, first with real X
 * windows and then with lists published by hand. Both fixtures point XDG_CONFIG_HOME at a
 * temporary directory, reset Prefs, and install their source through the static
 * SettingsModel::useRunningApps, so each TearDown must clear it again before the next test.
 * Changes are awaited with QTest::qWaitFor, which keeps the event loop running while it polls.
 */
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Prefs.h"
#include "RunningApps.h"
#include "SettingsModel.h"
#include "Workspace.h"

namespace zanifa {
namespace {

QStringList ids(const QList<AppInfo>& apps) {
    QStringList out;
    for (const AppInfo& a : apps) out << a.id;
    return out;
}

// Real windows on the test runner's X display (openbox keeps the client list).
class RunningAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QByteArray display = qgetenv("ZANIFA_TEST_DISPLAY");
        // GoogleTest still calls TearDown after a skip here; windows_ is then empty and the source
        // is merely cleared.
        if (display.isEmpty()) GTEST_SKIP() << "no test display";
        qputenv("DISPLAY", display);
        ASSERT_TRUE(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        Prefs::resetForTesting();
        workspace_ = std::make_shared<Workspace>();
        ASSERT_TRUE(workspace_->start());
        SettingsModel::useRunningApps(workspace_);
    }
    void TearDown() override {
        for (auto& p : windows_) {
            p->kill();
            p->waitForFinished(5000);
        }
        SettingsModel::useRunningApps(nullptr);
    }

    // A failed ASSERT_TRUE returns from this helper only, so the calling test carries on. The
    // process is stored in windows_ only once it has started, and TearDown then kills it and waits
    // for it.
    void open(const QString& program, const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
        p->setProcessEnvironment(env);
        p->start(program, args);
        ASSERT_TRUE(p->waitForStarted(5000)) << program.toStdString();
        windows_.push_back(std::move(p));
    }

    // Failure text that puts the model's ids beside the workspace's own, which shows on which side
    // an app went missing.
    std::string listings(const SettingsModel& model) const {
        std::string out = "model: " + ids(model.runningApps()).join(' ').toStdString() + "; workspace:";
        for (const std::string& id : workspace_->runningApps()) out += " " + id;
        return out;
    }

    QTemporaryDir config_;
    std::shared_ptr<Workspace> workspace_;
    std::vector<std::unique_ptr<QProcess>> windows_;
};

TEST_F(RunningAppsTest, FollowsLaunchesAndQuitsInNameOrder) {
    // The model exists before any window opens, so the launches have to reach it as changes, not
    // as its initial list.
    SettingsModel model(false);
    if (QStandardPaths::findExecutable("xmessage").isEmpty()) GTEST_SKIP() << "xmessage missing";
    open("xmessage", {"one"});
    open("xmessage", {"-name", "lowerapp", "two"});
    open("xmessage", {"-name", "lowerapp", "three"});
    // Reads the model afresh on each poll. Three windows are opened but only two ids are awaited,
    // since both "lowerapp" windows belong to one entry.
    const auto both = [&] {
        const QStringList now = ids(model.runningApps());
        return now.contains("org.example.Lower") && now.contains("Xmessage");
    };
    ASSERT_TRUE(QTest::qWaitFor(both, 15000)) << listings(model);
    // Give the second "lowerapp" window time to appear; it must not add a row.
    QTest::qWait(500);
    EXPECT_TRUE(SettingsModel(true).runningApps().isEmpty()) << "a preview model shows no real windows";

    const QStringList listed = ids(model.runningApps());
    EXPECT_EQ(listed.count("org.example.Lower"), 1);
    // A plain character comparison would put "X" before "a", so this order holds only if sorting
    // ignores case.
    EXPECT_LT(listed.indexOf("org.example.Lower"), listed.indexOf("Xmessage")) << "alpha lower, then Xmessage";
    for (const AppInfo& a : model.runningApps()) {
        EXPECT_TRUE(a.installed);
        if (a.id == "org.example.Lower") {
            EXPECT_EQ(a.name, "alpha lower");
        }
    }

    // kill() does not wait for the process to end, so the model is polled until the list is empty.
    for (auto& p : windows_) p->kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.runningApps().isEmpty(); }, 15000)) << listings(model);
}

// A desktop's list, published from a thread of its own as the desktops' watchers do.
class PublishedApps : public RunningApps {
public:
    // join() means publish() has returned before set() does, yet the call still comes from a
    // thread other than the test's.
    void set(const std::vector<std::string>& apps) {
        std::thread([this, apps] { publish(apps); }).join();
    }
};

class DesktopListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        Prefs::resetForTesting();
        SettingsModel::useRunningApps(apps_);
    }
    void TearDown() override { SettingsModel::useRunningApps(nullptr); }

    QTemporaryDir config_;
    std::shared_ptr<PublishedApps> apps_ = std::make_shared<PublishedApps>();
};

QStringList names(const QList<AppInfo>& apps) {
    QStringList out;
    for (const AppInfo& a : apps) out << a.name;
    return out;
}

// Whatever the desktop lists reaches the model by its entry's name, sorted, without this program.
TEST_F(DesktopListTest, ShowsTheDesktopsListByNameAndFollowsIt) {
    // Four ids go in and three come out: app.zanifa.Zanifa is dropped and the rest are reordered
    // by name. Publishing before the model is built lets the checks below read the list without
    // waiting.
    apps_->set({"zenity", "org.telegram.desktop", "app.zanifa.Zanifa", "org.example.Lower"});
    SettingsModel model(false);
    EXPECT_EQ(ids(model.runningApps()), QStringList({"org.example.Lower", "org.telegram.desktop", "zenity"}));
    EXPECT_EQ(names(model.runningApps()), QStringList({"alpha lower", "Telegram Desktop", "zenity"}))
        << "an app id without an entry is its own name";
    EXPECT_TRUE(SettingsModel(true).runningApps().isEmpty()) << "a preview model shows no real windows";

    // This time the model already exists, so the update is awaited. The new list replaces the old
    // one whole: one id in, one row left.
    apps_->set({"org.example.Editor"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return ids(model.runningApps()) == QStringList({"org.example.Editor"}); }, 5000))
        << ids(model.runningApps()).join(' ').toStdString();
    EXPECT_EQ(names(model.runningApps()), QStringList({"Example Editor"}));
    apps_->set({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.runningApps().isEmpty(); }, 5000));
}

}  // namespace
}  // namespace zanifa
