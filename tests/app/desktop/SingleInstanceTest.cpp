#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "SingleInstance.h"

namespace zanifa {
namespace {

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
    int shown = 0;
    ASSERT_TRUE(first.listen([&] { ++shown; }));

    SingleInstance second(dir.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(second.handOver(2000));
    EXPECT_TRUE(processUntil([&] { return shown == 1; }));
}

TEST(SingleInstance, SocketIsTheUsersAlone) {
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_TRUE(first.acquire());
    ASSERT_TRUE(first.listen([] {}));
    struct stat st = {};
    ASSERT_EQ(stat(first.socketPath().toUtf8().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(SingleInstance, OtherMessagesDoNothing) {
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_TRUE(first.acquire());
    int shown = 0;
    ASSERT_TRUE(first.listen([&] { ++shown; }));
    QLocalSocket socket;
    socket.connectToServer(first.socketPath());
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write("quit\nshow-settings-now\n");
    socket.write(QByteArray(200, 'x'));
    ASSERT_TRUE(socket.waitForBytesWritten(1000));
    processUntil([] { return false; }, 300);
    EXPECT_EQ(shown, 0);
}

TEST(SingleInstance, LockIsFreedWhenTheFirstEnds) {
    QTemporaryDir dir;
    {
        SingleInstance first(dir.path());
        ASSERT_TRUE(first.acquire());
        ASSERT_TRUE(first.listen([] {}));
    }
    SingleInstance next(dir.path());
    EXPECT_TRUE(next.acquire());
    EXPECT_TRUE(next.listen([] {}));
}

TEST(SingleInstance, HandOverWithNobodyListeningGivesUp) {
    QTemporaryDir dir;
    SingleInstance lone(dir.path());
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(lone.handOver(300));
    EXPECT_LT(t.elapsed(), 3000);
}

TEST(SingleInstance, EachDisplayHasNamesOfItsOwn) {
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
    EXPECT_NE(other.lockPath(), first.lockPath());
    qputenv("DISPLAY", ":7.0");
    SingleInstance same(dir.path());
    EXPECT_FALSE(same.acquire());
    qunsetenv("DISPLAY");
}

TEST(SingleInstance, ReleaseLetsTheNextOneIn) {
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_TRUE(first.acquire());
    ASSERT_TRUE(first.listen([] {}));
    first.release();
    SingleInstance next(dir.path());
    EXPECT_TRUE(next.acquire());
    EXPECT_TRUE(next.listen([] {}));
}

}  // namespace
}  // namespace zanifa
