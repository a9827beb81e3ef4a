// The real program in the headless GNOME Shell of the test session, with its model a local
// stand-in that answers in capitals: the backend it picks, a fix on Enter, the top-bar menu, and
// no key left held when it is killed.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <nlohmann/json.hpp>

#include "GnomeTestSupport.h"
#include "StandInServer.h"

namespace zanifa {
namespace {

using namespace gnometest;
using zanifa::testing::StandInServer;

class GnomeAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GNOME();
        if (qEnvironmentVariableIsEmpty("ZANIFA_TEST_GNOME_DISPLAY")) GTEST_SKIP() << "no XWayland display";
        ASSERT_TRUE(UserKeyboard::instance().ready());
        ASSERT_TRUE(home_.isValid());
        look_ = std::make_unique<Connection>(QStringLiteral("look"));
    }

    void TearDown() override {
        // Runs after a skipped or failed SetUp too, so the process may never have started. It gets
        // 5 s to quit by itself before it is killed.
        if (zanifa_.state() != QProcess::NotRunning) {
            zanifa_.terminate();
            if (!zanifa_.waitForFinished(5000)) zanifa_.kill();
            zanifa_.waitForFinished(2000);
        }
        // The log lies in home_, which still exists here: the fixture's members are destroyed
        // after TearDown.
        if (HasFailure()) std::printf("zanifa's log:\n%s\n", log().constData());
    }

    // Starts the program with `apps` listed; false when it never held keys through the shell.
    bool startZanifa(const QStringList& apps) {
        // Matches XDG_CONFIG_HOME below, which points the program at config inside home_.
        const QString config = home_.filePath(QStringLiteral("config/zanifa"));
        QDir().mkpath(config);
        QDir().mkpath(home_.filePath(QStringLiteral("run")));
        // A runtime directory must be open to its owner alone, and Qt complains about one that is
        // not.
        QFile::setPermissions(home_.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The test message has five words, so a minimum of 4 lets it be fixed.
        nlohmann::json settings = {{"baseURL", "http://127.0.0.1:" + std::to_string(model_.port()) + "/v1"},
                                   {"model", "stand-in"}, {"welcomed", true}, {"minWords", 4}};
        // The first push_back turns the missing entry into an array; with no apps the key is left
        // out altogether.
        for (const QString& app : apps) settings["apps"].push_back(app.toStdString());
        QFile file(config + QStringLiteral("/settings.json"));
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(QByteArray::fromStdString(settings.dump()));
        // Closed before the launch, so that the program finds the whole file on disk.
        file.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const std::pair<const char*, const char*> dirs[] = {{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"},
                                                            {"XDG_STATE_HOME", "state"}, {"XDG_DATA_HOME", "data"},
                                                            {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "run"}};
        for (const auto& [name, dir] : dirs) {
            QDir().mkpath(home_.filePath(QString::fromLatin1(dir)));
            env.insert(QString::fromLatin1(name), home_.filePath(QString::fromLatin1(dir)));
        }
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        // A bare socket name would be looked up in XDG_RUNTIME_DIR, which now lies in the
        // temporary home, so only an absolute path leads to the shell.
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), qEnvironmentVariable("ZANIFA_TEST_GNOME_WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("ZANIFA_TEST_GNOME_DISPLAY"));
        env.insert(QStringLiteral("XAUTHORITY"), qEnvironmentVariable("ZANIFA_TEST_GNOME_XAUTHORITY"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), gnomeBus());
        env.insert(QStringLiteral("LANGUAGE"), QString());
        // A platform plugin forced on the test run must not be passed on; the program chooses from
        // the session described above.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        zanifa_.setProcessEnvironment(env);
        zanifa_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        zanifa_.start(QStringLiteral(ZANIFA_BINARY), {});
        // The wait also ends when the process dies, to fail early instead of after 20 s, so the
        // log is read once more to tell the two outcomes apart.
        return waitUntil([&] { return log().contains("tap installed") || zanifa_.state() == QProcess::NotRunning; }, 20s) &&
               log().contains("tap installed");
    }

    // Rereads the whole file at each call. A log not yet created reads as empty, which lets
    // callers poll from the start.
    QByteArray log() {
        QFile file(home_.filePath(QStringLiteral("state/zanifa/zanifa.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Focuses the window once it is there; whether it has the keyboard.
    bool activate(const QString& wmClass) {
        // Asks again on every poll, because the window may not be there at the first call.
        return waitUntil(
            [&] {
                auto m = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
                                                        QStringLiteral("/app/zanifa/TestSession"),
                                                        QStringLiteral("app.zanifa.TestSession"), QStringLiteral("Activate"));
                m << wmClass;
                return look_->bus().call(m, QDBus::Block, 1000).arguments().value(0).toBool();
            },
            10s);
    }

    QStringList indicator() {
        auto message = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
                                                      QStringLiteral("/app/zanifa/TestSession"),
                                                      QStringLiteral("app.zanifa.TestSession"), QStringLiteral("Indicator"));
        const auto reply = look_->bus().call(message, QDBus::Block, 2000);
        // The reply is one structure, the title and then the labels. The title has to be read to
        // get to the labels, and is dropped.
        const auto a = reply.arguments().value(0).value<QDBusArgument>();
        QString title;
        QStringList items;
        a.beginStructure();
        a >> title >> items;
        a.endStructure();
        return items;
    }

    // Members are destroyed in reverse order, so the directory goes last, after the process that
    // writes into it.
    QTemporaryDir home_;
    std::unique_ptr<Connection> look_;
    QProcess zanifa_;
    // Declared before model_, whose handler reads it, so it outlives the server. Atomic, so a test
    // may flip it while a request is being handled.
    std::atomic<bool> stall_{false};
    StandInServer model_{[this](const StandInServer::Request& request) {
        if (request.path.find("/chat/completions") == std::string::npos) return StandInServer::Reply{404, "{}"};
        if (stall_) return StandInServer::Reply{200, {}, {}, 0, true};
        // With exceptions turned off a malformed body comes back as a discarded value, which is
        // answered with 400.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_discarded()) return StandInServer::Reply{400, "{}"};
        std::string text = body["messages"][1]["content"];
        // Strips the markers around the message: "<<<\nplease\n>>>" has 14 characters, 10 after
        // the first cut and 6 after the second, leaving "please". The size check keeps size() - 4
        // from wrapping on a shorter text.
        if (text.rfind("<<<\n", 0) == 0) text = text.substr(4);
        if (text.size() >= 4 && text.compare(text.size() - 4, 4, "\n>>>") == 0) text.resize(text.size() - 4);
        // The cast matters for bytes above 127: a negative value passed to toupper is undefined.
        for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
        return StandInServer::Reply{200, StandInServer::chatAnswer(text)};
    }};
};

TEST_F(GnomeAppTest, FixesOnEnterThroughTheExtensionAndShowsItsMenuInTheTopBar) {
    ASSERT_TRUE(startZanifa({QStringLiteral("zenity")}));
    EXPECT_TRUE(log().contains("backend: gnome")) << "another backend was chosen";
    EXPECT_TRUE(waitUntil([&] { return indicator().join('|').contains(QStringLiteral("Quit")); }, 3s))
        << indicator().join('|').toStdString();

    ShellApp zenity(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--entry-text=please send me the file")});
    ASSERT_TRUE(activate(QStringLiteral("zenity")));
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(waitUntil([&] { return model_.requests().size() == 1; }, 5s)) << "no fix was asked for";
    // When all is well this waits the full 500 ms, which also gives the fix time to reach the
    // field before the second Enter.
    EXPECT_FALSE(waitUntil([&] { return zenity.exited(); }, 500ms)) << "the first Enter was sent";
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(waitUntil([&] { return zenity.exited(); }, 3s)) << "the second Enter did not send";
    EXPECT_EQ(zenity.output(), "PLEASE SEND ME THE FILE\n");
}

// A killed process runs no cleanup of its own, so the keys have to come free without its help.
TEST_F(GnomeAppTest, KilledItLeavesNoKeyHeld) {
    ASSERT_TRUE(startZanifa({QStringLiteral("zenity")}));
    ShellApp zenity(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--entry-text=please send me the file")});
    ASSERT_TRUE(activate(QStringLiteral("zenity")));
    // Killed mid-run, while Return and Esc are held in the field.
    stall_ = true;
    UserKeyboard::instance().tap(kReturn);
    // The request proves that Return was held and a run is under way; killing earlier would test
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return model_.requests().size() == 1; }, 5s)) << "Return was not held";
    zanifa_.kill();
    // kill() only sends the signal. The next Return must not be typed while the process may still
    // be there.
    ASSERT_TRUE(zanifa_.waitForFinished(2000));
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(waitUntil([&] { return zenity.exited(); }, 1s)) << "Return is still held after the kill";
    // The original text shows that this Return passed and that no fix was pasted.
    EXPECT_EQ(zenity.output(), "please send me the file\n");
}

}  // namespace
}  // namespace zanifa
