#include "Ask.h"

#include <cstdlib>
#include <iostream>
#include <optional>

#include "APIConfig.h"
#include "AnswerGuard.h"
#include "Keychain.h"
#include "LLMError.h"
#include "L10n.h"
#include "OpenAILLM.h"
#include "Prefs.h"
#include "PromptPresets.h"
#include "TextRules.h"

namespace zanifa {
namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace

int runAsk(const std::string& text) {
    auto base = env("ZANIFA_BASE");
    auto model = env("ZANIFA_MODEL");
    auto key = env("ZANIFA_KEY");

    APIConfig c = storedAPIConfigWithoutKey();
    if (base) c.baseURL = *base;
    if (model) c.model = *model;
    // The key of the address actually asked, so an override never gets another provider's key.
    c.apiKey = key ? *key : Keychain::get(Keychain::entryOfAddress(c.baseURL));

    OpenAILLM llm([c] { return c; });
    CancelToken token;
    LLMReply reply = llm.rewrite(text, token);
    auto fail = [](const std::string& why) {
        std::cerr << why << '\n' << std::flush;
        return 1;
    };
    if (reply.error) return fail(reply.error->hud());
    // What a run would treat as an empty reply or keep out of the field is no result either.
    const std::string answer = cleanAnswer(reply.text, text);
    if (answer.empty()) return fail(LLMError::badResponse().hud());
    if (Prefs::answerGuard()) {
        if (auto rule = answerGuard(text, answer, promptKind(c.prompt))) {
            return fail(L10n::pick("The answer doesn't look like a fix: ", "Ответ не похож на правку: ") +
                        guardRuleText(*rule, L10n::current()));
        }
    }
    std::cout << answer << '\n' << std::flush;
    return 0;
}

}  // namespace zanifa
