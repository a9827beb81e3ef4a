#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FakeWorld.h"

using namespace zanifa;

namespace {

TEST(FakeWorld, ClipboardSnapshotsAndCounts) {
    FakeWorld w;
    EXPECT_EQ(w.string(), std::optional<std::string>("ORIGINAL-CLIP"));
    const std::any saved = w.save();
    w.setString("x");
    w.clear();
    EXPECT_EQ(w.string(), std::nullopt);
    const std::any empty = w.save();
    w.restore(saved);
    EXPECT_EQ(w.string(), std::optional<std::string>("ORIGINAL-CLIP"));
    w.restore(empty);
    EXPECT_EQ(w.string(), std::nullopt) << "a snapshot of an empty clipboard restores to empty";
    w.restore(std::any(42));
    EXPECT_EQ(w.string(), std::nullopt);
    EXPECT_EQ(w.changeCount(), 5);
}

TEST(FakeWorld, CopyAndPasteFollowTheSelection) {
    struct Case { const char* what; std::string field, selection; bool selAll; std::string copied, pasted; int64_t copies; };
    const Case cases[] = {
        {"nothing selected", "a b a", "", false, "ORIGINAL-CLIP", "a b a", 0},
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
        w.pbString = "X";
        w.paste();
        EXPECT_EQ(w.field, c.pasted) << c.what;
        EXPECT_FALSE(w.selAll);
        EXPECT_TRUE(w.selection.empty());
        EXPECT_EQ(w.pasteCount, 1);
        w.enter();
        EXPECT_EQ(w.sent, std::vector<std::string>{c.pasted});
    }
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
