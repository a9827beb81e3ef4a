#include "OpenAILLM.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "HttpClient.h"
#include "TextRules.h"

namespace zanifa {
namespace {

constexpr const char* openRouterDomain = "openrouter.ai";
constexpr const char* projectPage = "https://zanifa.app";

// The request body around the user's text, which alone changes from request to request.
std::pair<std::string, std::string> bodyFrame(const APIConfig& c, bool openRouter) {
    nlohmann::json body = {
        {"model", c.model},
        {"temperature", c.temperature},
        {"messages",
         nlohmann::json::array({
             {{"role", "system"}, {"content", c.prompt}},
             {{"role", "user"}, {"content", ""}},
         })},
    };
    if (openRouter) body["reasoning"] = {{"enabled", false}};
    std::string whole;
    try {
        whole = body.dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    // Every quote inside a value is escaped, so this is the user message's own empty content.
    static const std::string empty = R"({"content":"","role":"user"})";
    const size_t at = whole.rfind(empty);
    if (at == std::string::npos) return {};
    const size_t cut = at + std::string(R"({"content":")").size();
    return {whole.substr(0, cut), whole.substr(cut)};
}

std::optional<std::string> answerContent(const std::string& body) {
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto choices = j.find("choices");
    if (choices == j.end() || !choices->is_array() || choices->empty()) return std::nullopt;
    for (const auto& c : *choices) {
        if (!c.is_object()) return std::nullopt;
    }
    const auto& first = choices->front();
    auto message = first.find("message");
    if (message == first.end() || !message->is_object()) return std::nullopt;
    auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return std::nullopt;
    return content->get<std::string>();
}

std::atomic<bool>& preparingFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace

OpenAILLM::OpenAILLM(ConfigProvider cfg, HttpOptions options)
    : cfg_(std::move(cfg)), options_(std::move(options)), frame_(std::make_shared<Frame>()) {}

std::string OpenAILLM::Frame::around(const APIConfig& c, bool openRouter, const std::string& text) {
    std::string content;
    try {
        content = nlohmann::json("<<<\n" + text + "\n>>>").dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not valid UTF-8: the request goes without a body and the service refuses it.
        return {};
    }
    std::lock_guard<std::mutex> g(m);
    if (!built || c.model != model || c.prompt != prompt || c.temperature != temperature || openRouter != forOpenRouter) {
        std::tie(head, tail) = bodyFrame(c, openRouter);
        model = c.model;
        prompt = c.prompt;
        temperature = c.temperature;
        forOpenRouter = openRouter;
        built = true;
    }
    if (head.empty()) return {};
    std::string body;
    body.reserve(head.size() + content.size() + tail.size());
    return body.append(head).append(content, 1, content.size() - 2).append(tail);
}

bool OpenAILLM::isLocalHost(const std::string& host) {
    static const std::string suffix = ".local";
    return host == "localhost" || host == "127.0.0.1" || host == "::1" ||
           (host.size() >= suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0);
}

bool OpenAILLM::isOpenRouterHost(const std::string& host) { return host.find(openRouterDomain) != std::string::npos; }

std::string OpenAILLM::stripFrame(const std::string& content) {
    std::string s = trim(content);
    if (s.rfind("<<<", 0) == 0) s.erase(0, 3);
    if (s.size() >= 3 && s.compare(s.size() - 3, 3, ">>>") == 0) s.erase(s.size() - 3);
    return trim(s);
}

void OpenAILLM::prepare() {
    if (preparingFlag().exchange(true)) return;
    // The configuration (and the key) is read on the new thread: the caller may be the tap.
    std::thread([cfg = cfg_, options = options_, frame = frame_] {
        pthread_setname_np(pthread_self(), "zanifa.connect");
        const APIConfig c = cfg();
        HttpRequest request;
        request.url = HttpClient::endpoint(c.baseURL, "/chat/completions");
        auto host = HttpClient::host(request.url);
        if (host && (!trim(c.apiKey).empty() || isLocalHost(*host))) {
            frame->around(c, isOpenRouterHost(*host), "");
            request.headOnly = true;
            request.timeout = std::min(c.timeout, 10.0);
            HttpClient::perform(request, nullptr, options);
        }
        preparingFlag() = false;
    }).detach();
}

bool OpenAILLM::preparing() { return preparingFlag().load(); }

LLMReply OpenAILLM::rewrite(const std::string& text, const CancelToken& cancel) {
    const APIConfig c = cfg_();

    HttpRequest request;
    request.url = HttpClient::endpoint(c.baseURL, "/chat/completions");
    auto host = HttpClient::host(request.url);
    if (!host) return LLMReply::failure(LLMError::network());

    std::string key = trim(c.apiKey);
    if (key.empty() && !isLocalHost(*host)) return LLMReply::failure(LLMError::noKey());

    bool openRouter = isOpenRouterHost(*host);
    request.headers = {"Content-Type: application/json", "Expect:"};
    if (!key.empty()) request.headers.push_back("Authorization: Bearer " + key);
    if (openRouter) {
        request.headers.push_back(std::string("HTTP-Referer: ") + projectPage);
        request.headers.push_back("X-Title: Zanifa");
    }
    request.postBody = frame_->around(c, openRouter, text);
    request.timeout = c.timeout;
    request.maxBody = maxAnswerBytes;

    HttpResponse response = HttpClient::perform(request, &cancel, options_);
    switch (response.outcome) {
        case HttpResponse::Outcome::timedOut: return LLMReply::failure(LLMError::timeout());
        case HttpResponse::Outcome::cancelled: return LLMReply::failure(LLMError::cancelled());
        case HttpResponse::Outcome::failed: return LLMReply::failure(LLMError::network());
        case HttpResponse::Outcome::tooLarge: return LLMReply::failure(LLMError::badResponse());
        case HttpResponse::Outcome::completed: break;
    }
    if (response.status < 200 || response.status > 299) return LLMReply::failure(LLMError::http(response.status));
    if (response.body.empty()) return LLMReply::failure(LLMError::badResponse());
    auto content = answerContent(response.body);
    if (!content) return LLMReply::failure(LLMError::badResponse());
    return LLMReply::answer(stripFrame(*content));
}

}  // namespace zanifa
