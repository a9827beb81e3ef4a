/*
 * Runs several SingleInstance objects inside one process, sharing a temporary directory, to check
 * who gets the lock, how a later start hands over to the first, and when two starts count as
 * different sessions. The usual order is acquire, then listen; a later instance fails to acquire
 * and calls handOver instead. The tests turn Qt's event loop through processUntil before they look
 * at what the listener received. The environment is shared by the whole process, so tests that
 * change a variable unset it at the end.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "SingleInstance.h"

namespace zanifa {
namespace {

// Asks done() once more after the loop, so a condition met by the last batch of events still
// counts. The time is checked only between batches, so a slow handler can overrun `ms`.
bool processUntil(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(SingleInstance, SecondProcessHandsOverToTheFirst) {
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_TRUE(first.acquire());
    std::vector<QString> tokens;
    ASSERT_TRUE(first.listen([&](const QString& token) { tokens.push_back(token); }));

    SingleInstance second(dir.path());
    EXPECT_FALSE(second.acquire());
    // The launcher's activation token goes along, once; a token that is not a plain word does not.
    const char* launched[] = {"sway-token-1a2b", nullptr, "two words", "line\nbreak"};
    for (const char* token : launched) {
        if (token) qputenv("XDG_ACTIVATION_TOKEN", token);
        else qunsetenv("XDG_ACTIVATION_TOKEN");
        EXPECT_TRUE(second.handOver(2000));
    }
    qunsetenv("XDG_ACTIVATION_TOKEN");
    // Waits for the count and then compares contents: four hand-overs give four calls, but only
    // the first carries its token. The unset, two-word and line-broken ones arrive as empty
    // strings.
    ASSERT_TRUE(processUntil([&] { return tokens.size() == 4; }));
    EXPECT_EQ(tokens, (std::vector<QString>{"sway-token-1a2b", "", "", ""}));
}

TEST(SingleInstance, SocketIsTheUsersAlone) {
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_TRUE(first.acquire());
    ASSERT_TRUE(first.listen([](const QString&) {}));
    struct stat st = {};
    ASSERT_EQ(stat(first.socketPath().toUtf8().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // 077 masks the group and other bits: mode 0700 leaves 0, while 0755 would leave 055 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(SingleInstance, OtherMessagesDoNothing) {
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_TRUE(first.acquire());
    int shown = 0;
    ASSERT_TRUE(first.listen([&](const QString&) { ++shown; }));
    QLocalSocket socket;
    socket.connectToServer(first.socketPath());
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write("quit\nshow-settings-now\n");
    // No line end here, so a message that never finishes is covered as well.
    socket.write(QByteArray(200, 'x'));
    ASSERT_TRUE(socket.waitForBytesWritten(1000));
    // The condition is never true, so this spends the full 300 ms, leaving time for a wrong
    // callback to arrive before the count is compared.
    processUntil([] { return false; }, 300);
    EXPECT_EQ(shown, 0);
}

TEST(SingleInstance, LockIsFreedWhenTheFirstEnds) {
    QTemporaryDir dir;
    {
        // The inner scope destroys this instance while the directory stays, so the next one has to
        // cope with whatever was left there.
        SingleInstance first(dir.path());
        ASSERT_TRUE(first.acquire());
        ASSERT_TRUE(first.listen([](const QString&) {}));
    }
    SingleInstance next(dir.path());
    EXPECT_TRUE(next.acquire());
    EXPECT_TRUE(next.listen([](const QString&) {}));
}

TEST(SingleInstance, HandOverWithNobodyListeningGivesUp) {
    QTemporaryDir dir;
    SingleInstance lone(dir.path());
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(lone.handOver(300));
    // Ten times the timeout passed in: enough slack for a slow machine, yet a hand-over that hangs
    // still fails.
    EXPECT_LT(t.elapsed(), 3000);
}

TEST(SingleInstance, EachDisplayHasNamesOfItsOwn) {
    // A host is joined to the number with an underscore, except "unix", which gives the same tag
    // as a bare ":2". Slashes become underscores too, so "../x:3" gives a tag that is a single
    // path component.
    const std::vector<std::pair<QString, QString>> cases = {
        {":0", "0"},           {":1.0", "1"},          {":1.1", "1"},  // screens of one server
        {"unix:2", "2"},       {"host:10.0", "host_10"}, {"", ""},
        {"../x:3", ".._x_3"},  {"a/b:4", "a_b_4"},
    };
    for (const auto& [display, tag] : cases) EXPECT_EQ(SingleInstance::displayTag(display), tag) << display.toStdString();

    QTemporaryDir dir;
    qputenv("DISPLAY", ":7");
    SingleInstance first(dir.path());
    ASSERT_TRUE(first.acquire());
    qputenv("DISPLAY", ":8");
    SingleInstance other(dir.path());
    EXPECT_TRUE(other.acquire());
    // Both paths are asked for while DISPLAY is ":8"; they differ because `first` keeps the name
    // it got under ":7".
    EXPECT_NE(other.lockPath(), first.lockPath());
    // ":7.0" reduces to the same tag as ":7", so this instance meets the lock that `first` still
    // holds.
    qputenv("DISPLAY", ":7.0");
    SingleInstance same(dir.path());
    EXPECT_FALSE(same.acquire());
    qunsetenv("DISPLAY");
}

// In a Wayland session the compositor is the display: its XWayland display number may differ
// from one start to the next.
TEST(SingleInstance, AWaylandSessionIsKeyedByItsCompositor) {
    QTemporaryDir dir;
    qputenv("WAYLAND_DISPLAY", "wayland-1");
    qputenv("DISPLAY", ":7");
    // With true as the second argument the names follow WAYLAND_DISPLAY, and the change of DISPLAY
    // below makes no difference.
    SingleInstance first(dir.path(), true);
    ASSERT_TRUE(first.acquire());
    qputenv("DISPLAY", ":8");
    SingleInstance sameCompositor(dir.path(), true);
    EXPECT_FALSE(sameCompositor.acquire());
    qputenv("WAYLAND_DISPLAY", "wayland-2");
    SingleInstance otherCompositor(dir.path(), true);
    EXPECT_TRUE(otherCompositor.acquire());
    // An X11 session on the same display number is another session.
    qputenv("DISPLAY", ":7");
    SingleInstance x11(dir.path());
    EXPECT_TRUE(x11.acquire());
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    // WAYLAND_DISPLAY may hold an absolute path, so its slashes have to go before it can be part
    // of a file name.
    EXPECT_EQ(SingleInstance::waylandTag("/run/user/1000/wayland-0"), "wl-_run_user_1000_wayland-0");
}

TEST(SingleInstance, ReleaseLetsTheNextOneIn) {
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_TRUE(first.acquire());
    ASSERT_TRUE(first.listen([](const QString&) {}));
    // `first` stays alive to the end of the test, so release() itself has to give up the lock, not
    // the destructor.
    first.release();
    SingleInstance next(dir.path());
    EXPECT_TRUE(next.acquire());
    EXPECT_TRUE(next.listen([](const QString&) {}));
}

}  // namespace
}  // namespace zanifa
