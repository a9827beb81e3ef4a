/*
 * Times one rewrite of a sample and turns the reply into a CheckState, either the error's two
 * texts or the cleaned answer.
 */
#include "ConnectionCheck.h"

#include <chrono>

#include "HumanHint.h"
#include "TextRules.h"

namespace zanifa {

CheckState runConnectionCheck(const std::string& sample) { return runConnectionCheck(sample, &storedAPIConfig); }

CheckState runConnectionCheck(const std::string& sample, OpenAILLM::ConfigProvider cfg, HttpOptions options) {
    std::string text = trim(sample);
    if (text.empty()) return CheckState::idle();
    OpenAILLM llm(std::move(cfg), std::move(options));
    CancelToken token;
    auto start = std::chrono::steady_clock::now();
    LLMReply reply = llm.rewrite(text, token);
    // Whole milliseconds, rounded down: 1.9 ms counts as 1. The steady clock ignores changes to
    // the system time.
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (reply.error) return CheckState::failed(humanHint(*reply.error), reply.error->hud(), ms);
    return CheckState::ok(text, cleanAnswer(reply.text, text), ms);
}

}  // namespace zanifa
