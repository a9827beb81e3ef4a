#pragma once

#include <optional>
#include <string>
#include <utility>

#include "LLMError.h"

namespace zanifa {

// The answer of one model call: the text, or the error.
struct LLMReply {
    std::string text;
    std::optional<LLMError> error;

    static LLMReply answer(std::string t) { return LLMReply{std::move(t), std::nullopt}; }
    static LLMReply failure(LLMError e) { return LLMReply{{}, e}; }
    bool ok() const { return !error.has_value(); }
};

}  // namespace zanifa
