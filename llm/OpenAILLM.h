#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "APIConfig.h"
#include "HttpOptions.h"
#include "LLM.h"

namespace zanifa {

// The model seam over an OpenAI-compatible chat-completions service. Synchronous: the calling
// thread blocks until the answer, an error, the deadline or the token. Keeps nothing between
// calls except the process-wide connection cache and the request body made for the last
// configuration, and logs nothing.
class OpenAILLM : public LLM {
public:
    using ConfigProvider = std::function<APIConfig()>;

    // The answer body a service may send at most; a longer one is a bad response.
    static constexpr size_t maxAnswerBytes = 4 * 1024 * 1024;

    explicit OpenAILLM(ConfigProvider cfg, HttpOptions options = {});

    LLMReply rewrite(const std::string& text, const CancelToken& cancel) override;

    // Opens a connection to the configured service in the background when the shared pool
    // holds none (services close idle ones after a minute or two), so the next request does
    // not wait for DNS, TCP and TLS. What goes out is a bare HEAD of the chat address: no text,
    // no key (libcurl keeps only connections that carried a request). At most one at a time
    // in the process; nothing for a service that is not set up (no address, or a remote one
    // without a key). Returns at once and never blocks: safe from the tap thread.
    void prepare();
    // Whether a prepare() is still under way (tests and benchmarks wait for it).
    static bool preparing();

    // Local services need no key.
    static bool isLocalHost(const std::string& host);
    // OpenRouter gets its attribution headers and has reasoning switched off.
    static bool isOpenRouterHost(const std::string& host);
    // Trims the answer and drops one "<<<" at its start and one ">>>" at its end.
    static std::string stripFrame(const std::string& content);

private:
    // The request body but for the text, kept for the configuration it was made for: a request
    // only escapes its text (prepare() makes it ahead).
    struct Frame {
        std::string around(const APIConfig& c, bool openRouter, const std::string& text);

        std::mutex m;
        bool built = false;
        std::string model, prompt;
        double temperature = 0;
        bool forOpenRouter = false;
        std::string head, tail;
    };

    ConfigProvider cfg_;
    HttpOptions options_;
    std::shared_ptr<Frame> frame_;
};

}  // namespace zanifa
