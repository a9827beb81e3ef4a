#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FakeWorld.h"

using namespace zanifa;

namespace {

TEST(FakeWorld, ClipboardSnapshotsAndCounts) {
    FakeWorld w;
    EXPECT_EQ(w.string(), std::optional<std::string>("ORIGINAL-CLIP"));
    const std::any saved = *w.save();
    EXPECT_FALSE(w.restore(saved)) << "the user's own copy is not ours to replace";
    w.setString("x");
    w.clear();
    EXPECT_EQ(w.string(), std::nullopt);
    const std::any empty = *w.save();
    EXPECT_TRUE(w.restore(saved));
    EXPECT_EQ(w.string(), std::optional<std::string>("ORIGINAL-CLIP"));
    EXPECT_TRUE(w.restore(empty));
    EXPECT_EQ(w.string(), std::nullopt) << "a snapshot of an empty clipboard restores to empty";
    w.restore(std::any(42));
    EXPECT_EQ(w.string(), std::nullopt);
    EXPECT_EQ(w.changeCount(), 5);
    w.userCopies("newer");
    EXPECT_FALSE(w.restore(saved));
    EXPECT_EQ(w.string(), std::optional<std::string>("newer"));
    w.pbTooLarge = true;
    EXPECT_EQ(w.save(), std::nullopt);
}

TEST(FakeWorld, CopyAndPasteFollowTheSelection) {
    struct Case { const char* what; std::string field, selection; bool selAll; std::string copied, pasted; int64_t copies; };
    const Case cases[] = {
        {"nothing selected: pasted at the caret", "a b a", "", false, "ORIGINAL-CLIP", "a b aX", 0},
        {"every occurrence replaced", "a b a", "a", false, "a", "X b X", 1},
        {"all selected", "a b a", "b", true, "a b a", "X", 1},
    };
    for (const Case& c : cases) {
        FakeWorld w;
        w.field = c.field;
        w.selection = c.selection;
        w.selAll = c.selAll;
        w.copy();
        EXPECT_EQ(w.pbString, std::optional<std::string>(c.copied)) << c.what;
        EXPECT_EQ(w.pbCount, c.copies) << c.what;
        w.setString("X");
        w.paste();
        EXPECT_EQ(w.field, c.field) << c.what << ": the target has not read the clipboard yet";
        EXPECT_TRUE(w.waitForRead(1)) << c.what;
        EXPECT_EQ(w.field, c.pasted) << c.what;
        EXPECT_FALSE(w.selAll);
        EXPECT_TRUE(w.selection.empty());
        EXPECT_EQ(w.pasteCount, 1);
        w.enter();
        EXPECT_EQ(w.sent, std::vector<std::string>{c.pasted});
    }
}

TEST(FakeWorld, APasteIsReadAfterItsDelay) {
    FakeWorld w;
    w.field = "abc";
    w.selAll = true;
    w.pasteDelay = 2;
    w.setString("FIX");
    w.paste();
    const double t0 = w.now();
    EXPECT_FALSE(w.waitForRead(1));
    EXPECT_EQ(w.now(), t0 + 1);
    std::atomic<int> lateReads{0};
    w.restoreAfterRead(std::string("OLD"), 30, [&] { ++lateReads; });
    EXPECT_EQ(w.string(), std::optional<std::string>("FIX")) << "still served until the late read";
    w.advance(1.5);
    EXPECT_EQ(w.field, "FIX") << "the late paste gets the fix, not the old clipboard";
    EXPECT_EQ(w.string(), std::optional<std::string>("OLD")) << "restored right after the late read";
    EXPECT_EQ(lateReads.load(), 1);

    FakeWorld early;
    early.selAll = true;
    early.setString("FIX");
    early.paste();
    early.restore(std::string("OLD"));
    early.advance(1);
    EXPECT_EQ(early.field, "OLD") << "a restore before the read gets pasted";

    FakeWorld never;
    never.setString("FIX");
    never.restoreAfterRead(std::string("OLD"), 30, [&] { ++lateReads; });
    never.advance(29);
    EXPECT_EQ(never.string(), std::optional<std::string>("FIX"));
    never.advance(1);
    EXPECT_EQ(never.string(), std::optional<std::string>("OLD")) << "restored once the bound is over";
    EXPECT_EQ(lateReads.load(), 1);
}

TEST(FakeWorld, KeysForAnotherWindowOrATerminalMissTheField) {
    FakeWorld w;
    w.field = "abc";
    w.switchWindow(2);
    w.selectAll();
    w.copy();
    w.terminal = true;
    w.switchWindow(1);
    w.paste();
    EXPECT_EQ(w.strayKeys, (std::vector<std::string>{"select-all", "copy", "paste"}));
    EXPECT_FALSE(w.selAll);
    EXPECT_EQ(w.pbCount, 0);
    EXPECT_EQ(w.focus(), (Focus{std::nullopt, 1, true}));
}

TEST(FakeWorld, ACopyArrivesAfterItsDelay) {
    FakeWorld w;
    w.field = "abc";
    w.copyDelay = 0.2;
    w.selectAll();
    const int64_t before = w.changeCount();
    w.copy();
    EXPECT_EQ(w.changeCount(), before);
    const double t0 = w.now();
    EXPECT_TRUE(w.waitForChange(before, 0.3));
    EXPECT_NEAR(w.now() - t0, 0.2, 1e-6) << "woken by the change, not at the bound";
    EXPECT_EQ(w.string(), std::optional<std::string>("abc"));
    EXPECT_FALSE(w.waitForChange(w.changeCount(), 0.3));
    EXPECT_NEAR(w.now() - t0, 0.5, 1e-6);
}

TEST(FakeWorld, ModelAnswersOrWaitsForTheToken) {
    FakeWorld w;
    CancelToken token;
    EXPECT_EQ(w.rewrite("привет", token).text, "ПРИВЕТ");
    EXPECT_TRUE(w.started.try_acquire());

    w.waitForCancel = true;
    std::thread canceller([&] {
        ASSERT_TRUE(w.started.try_acquire_for(std::chrono::seconds(5)));
        token.cancel();
    });
    const auto t0 = std::chrono::steady_clock::now();
    const LLMReply reply = w.rewrite("привет", token);
    canceller.join();
    EXPECT_EQ(reply.error, std::optional<LLMError>(LLMError::cancelled()));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "returns once cancelled";

    CancelToken never;
    EXPECT_EQ(w.rewrite("привет", never).error, std::optional<LLMError>(LLMError::timeout()));
    EXPECT_EQ(w.llmCalls, 3);
}

TEST(FakeWorld, VirtualClock) {
    FakeWorld w;
    EXPECT_EQ(w.now(), 1'000'000.0);
    const auto t0 = std::chrono::steady_clock::now();
    w.sleep(3600);
    EXPECT_EQ(w.now(), 1'003'600.0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "sleep only moves the clock";
    EXPECT_EQ(w.axText(), std::nullopt);
}

}  // namespace
