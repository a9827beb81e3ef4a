/*
 * Puts a WatchedLLM around an LLM with a fixed reply and checks both ways out: the reply's text
 * reaches the caller unchanged, and the callback hears how the call ended.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "WatchedLLM.h"

namespace zanifa {
namespace {

class ScriptedLLM : public LLM {
public:
    explicit ScriptedLLM(LLMReply reply) : reply_(std::move(reply)) {}
    LLMReply rewrite(const std::string&, const CancelToken&) override { return reply_; }

private:
    LLMReply reply_;
};

// The tray learns how every call ended; a cancelled one says nothing about the service.
TEST(WatchedLLM, ReportsEachEndButNotACancel) {
    // The outer optional is empty if the callback never ran, the inner one if it ran without an
    // error. A good answer therefore expects a filled outer with an empty inner, and a cancel
    // expects plain std::nullopt.
    const std::vector<std::pair<LLMReply, std::optional<std::optional<LLMError>>>> cases = {
        {LLMReply::answer("Fixed."), std::optional<LLMError>()},
        {LLMReply::failure(LLMError::noKey()), std::optional<LLMError>(LLMError::noKey())},
        {LLMReply::failure(LLMError::http(401)), std::optional<LLMError>(LLMError::http(401))},
        {LLMReply::failure(LLMError::cancelled()), std::nullopt},
    };
    for (const auto& [reply, expected] : cases) {
        std::optional<std::optional<LLMError>> seen;
        WatchedLLM llm(std::make_shared<ScriptedLLM>(reply), [&](const std::optional<LLMError>& e) { seen = e; });
        CancelToken token;
        const LLMReply got = llm.rewrite("text", token);
        EXPECT_EQ(got.text, reply.text);
        EXPECT_EQ(seen, expected);
    }
}

}  // namespace
}  // namespace zanifa
