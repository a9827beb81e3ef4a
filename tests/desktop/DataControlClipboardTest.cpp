/*
 * Runs two DataControlClipboard objects against sway, on separate connections: `ours` plays Zanifa
 * and `other` the program whose copy must survive. The usual path is that `other` publishes
 * content, `ours` saves it, sets the fix and restores, and `other` reads back the result. wl-copy
 * and wl-paste join in as separate processes where a test needs a writer or reader outside this
 * one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DataControlClipboard.h"
#include "SwayTestSupport.h"
#include "WaylandConnection.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;
using testing::WaylandClient;
using testing::expectSame;
using testing::fakePng;
using testing::severalTypes;

class DataControlClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SWAY();
        ours = DataControlClipboard::create(testing::zanifaConnection());
        other = DataControlClipboard::create(testing::userConnection());
        ASSERT_TRUE(ours && other) << "the compositor offers no data control";
    }
    // Another program's selection: `content` published from the user's connection.
    void otherCopies(const DataControlSnapshot& content) {
        // restore() refuses to replace another program's copy, as LeavesANewerCopyAlone checks, so
        // `other` first takes the selection over by clearing it.
        other->clear();
        ASSERT_TRUE(other->restore(content));
    }
    DataControlSnapshot otherSees() {
        auto saved = other->save();
        if (!saved) return {};
        return std::any_cast<DataControlSnapshot>(*saved);
    }
    std::unique_ptr<DataControlClipboard> ours, other;
};

TEST_F(DataControlClipboardTest, SavesAndRestoresEveryTypeByteForByte) {
    otherCopies(severalTypes());
    std::optional<std::any> saved = ours->save();
    ASSERT_TRUE(saved);
    expectSame(std::any_cast<DataControlSnapshot>(*saved), severalTypes());

    ours->setString("the fix");
    EXPECT_EQ(other->string(), "the fix");
    // Asks for text/plain by name, so the fix has to be offered under that type; --no-newline
    // keeps wl-paste from adding a byte of its own.
    WaylandClient paste({"wl-paste", "--no-newline", "--type", "text/plain"});
    ASSERT_EQ(paste.wait(5s), 0);
    EXPECT_EQ(paste.output(), "the fix");

    ASSERT_TRUE(ours->restore(*saved));
    expectSame(otherSees(), severalTypes());
    // What the owner had: CR LF read as LF.
    EXPECT_EQ(ours->string(), "Привет,\nworld \xF0\x9F\x99\x82");
}

TEST_F(DataControlClipboardTest, LeavesANewerCopyAlone) {
    otherCopies(severalTypes());
    std::optional<std::any> saved = ours->save();
    ASSERT_TRUE(saved);
    ours->setString("the fix");
    // Taken after our own copy, so that only the wl-copy below can end the wait.
    int64_t before = ours->changeCount();
    // With --foreground the process stays and serves its text while the checks below run.
    WaylandClient copy({"wl-copy", "--foreground", "newer"});
    // Without this wait restore() could run before the new copy is known here, and its refusal
    // would not be tested.
    ASSERT_TRUE(ours->waitForChange(before, 5.0)) << "no change event for another program's copy";
    EXPECT_FALSE(ours->restore(*saved));
    EXPECT_EQ(ours->string(), "newer");
}

TEST_F(DataControlClipboardTest, AnEmptyClipboardComesBackEmpty) {
    other->clear();
    std::optional<std::any> saved = ours->save();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(std::any_cast<DataControlSnapshot>(*saved).empty);
    int64_t before = ours->changeCount();
    ours->setString("the fix");
    EXPECT_NE(ours->changeCount(), before) << "our own copy is a change at once";
    ASSERT_TRUE(ours->restore(*saved));
    EXPECT_FALSE(ours->string());
    EXPECT_TRUE(otherSees().empty);

    ours->setString("the fix");
    EXPECT_TRUE(ours->restore(std::any(42))) << "anything but a snapshot restores an empty clipboard";
    EXPECT_TRUE(otherSees().empty);
}

TEST_F(DataControlClipboardTest, GivesUpOnAClipboardPastTheBound) {
    DataControlSnapshot big;
    big.empty = false;
    // The small text fits and the image alone is one byte over the bound: save() must give up
    // entirely, not return the part that fits.
    big.types = {{"text/plain;charset=utf-8", "small"},
                 {"image/png", fakePng(DataControlClipboard::maxSnapshotBytes + 1)}};
    otherCopies(big);
    EXPECT_FALSE(ours->save());
}

TEST_F(DataControlClipboardTest, WaitsForChangesAndReadsWithoutPolling) {
    // Both waits compare with this number, so a copy that lands before the second wait begins is
    // still noticed.
    int64_t quiet = ours->changeCount();
    EXPECT_FALSE(ours->waitForChange(quiet, 0.2));
    std::thread copier([&] {
        std::this_thread::sleep_for(100ms);
        WaylandClient copy({"wl-copy", "copied"});
        copy.wait(5s);
    });
    // EXPECT and not ASSERT, so that join() is reached on failure too: destroying a joinable
    // thread ends the whole program.
    EXPECT_TRUE(ours->waitForChange(quiet, 5.0));
    copier.join();

    ours->setString("the fix");
    EXPECT_FALSE(ours->waitForRead(0.2)) << "nobody has read it yet";
    EXPECT_EQ(ours->string(), "the fix");
    EXPECT_FALSE(ours->waitForRead(0.1)) << "our own read is not the paste";
    WaylandClient paste({"wl-paste", "--no-newline"});
    EXPECT_TRUE(ours->waitForRead(5.0));
    EXPECT_EQ(paste.wait(5s), 0);
}

TEST_F(DataControlClipboardTest, RestoresRightAfterALateReadOrAtTheBound) {
    otherCopies(severalTypes());
    std::optional<std::any> saved = ours->save();
    ASSERT_TRUE(saved);

    ours->setString("the fix");
    // Atomic because the callback runs on another thread: the loop below only sleeps, and yet the
    // flag turns true.
    std::atomic<bool> read = false;
    // The 30-second bound lies far beyond the 5-second deadline below, so a restore seen in time
    // was caused by the read from `other`.
    ours->restoreAfterRead(*saved, 30.0, [&] { read = true; });
    EXPECT_EQ(ours->string(), "the fix") << "still served until another program reads it";
    EXPECT_FALSE(read);
    EXPECT_EQ(other->string(), "the fix");
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!read && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(read);
    expectSame(otherSees(), severalTypes());

    ours->clear();
    ours->setString("unread fix");
    int64_t before = ours->changeCount();
    // This callback would turn `read`, still true from the first half, to false. Finding it true
    // at the end shows that reaching the bound restores without calling it.
    ours->restoreAfterRead(*saved, 0.3, [&] { read = false; });
    EXPECT_TRUE(ours->waitForChange(before, 5.0)) << "restored at the bound";
    expectSame(otherSees(), severalTypes());
    EXPECT_TRUE(read) << "no late read happened";
}

// A reader that stops halfway (a pipe into `head`, a killed paste) must not take us down.
TEST_F(DataControlClipboardTest, KeepsServingAfterAReaderHangsUp) {
    otherCopies(severalTypes());
    std::optional<std::any> saved = ours->save();
    ASSERT_TRUE(saved);
    // Here `ours` has to be the one serving, so it takes the selection over and publishes the same
    // content itself.
    ours->clear();
    ASSERT_TRUE(ours->restore(*saved));
    WaylandClient partial({"sh", "-c", "wl-paste --type image/png | head -c 10 >/dev/null"});
    ASSERT_EQ(partial.wait(5s), 0);
    // Leaves time for the write into the closed pipe to fail before all types are read again.
    std::this_thread::sleep_for(100ms);
    expectSame(otherSees(), severalTypes());
}

TEST_F(DataControlClipboardTest, ReadsThePrimarySelection) {
    WaylandClient copy({"wl-copy", "--primary", "--foreground", "selected words"});
    auto deadline = std::chrono::steady_clock::now() + 5s;
    std::optional<std::string> primary;
    // wl-copy has only just been started, so early reads may find nothing; keep asking until there
    // is a value or 5 seconds are up.
    while (!(primary = ours->primaryString()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(primary, "selected words");
}

}  // namespace
}  // namespace zanifa
