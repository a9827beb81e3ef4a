#pragma once

#include <string>

#include "CancelToken.h"
#include "LLMReply.h"

namespace zanifa {

// The model. Called only from the engine's queue.
class LLM {
public:
    virtual ~LLM() = default;
    // Blocks until the answer or an error. After the token is cancelled it must return soon;
    // the engine ignores whatever it returns then.
    virtual LLMReply rewrite(const std::string& text, const CancelToken& cancel) = 0;
};

}  // namespace zanifa
