#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "LLM.h"

namespace zanifa {

// The model seam with a witness: tells after every call how it ended (an error, or none for an
// answer), so the tray can show the last failure. Calls the witness on the engine's queue; a
// cancelled call is not reported.
class WatchedLLM : public LLM {
public:
    using Witness = std::function<void(const std::optional<LLMError>& error)>;
    WatchedLLM(std::shared_ptr<LLM> inner, Witness witness) : inner_(std::move(inner)), witness_(std::move(witness)) {}

    LLMReply rewrite(const std::string& text, const CancelToken& cancel) override {
        LLMReply reply = inner_->rewrite(text, cancel);
        const bool cancelled = cancel.isCancelled() || (reply.error && reply.error->kind == LLMError::Kind::cancelled);
        if (!cancelled && witness_) witness_(reply.error);
        return reply;
    }

private:
    std::shared_ptr<LLM> inner_;
    Witness witness_;
};

}  // namespace zanifa
