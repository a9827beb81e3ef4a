/*
 * Describes the model services on offer and works out from a base address which one is in use. The
 * enum value is the key to each table here, and allProviders() gives the order in which the
 * lookups try them. Since detect() compares against defaultURL(), changing a default address also
 * changes which addresses are recognised.
 */
#include "Provider.h"

#include <algorithm>
#include <cctype>

#include "L10n.h"
#include "TextTrim.h"

namespace zanifa {

const std::vector<Provider>& allProviders() {
    static const std::vector<Provider> all{Provider::openrouter, Provider::openai, Provider::ollama,
                                           Provider::lmstudio, Provider::custom};
    return all;
}

// The switch has no default case, so compilers that check enum switches can warn when a new
// provider is left out.
const char* rawValue(Provider p) {
    switch (p) {
    case Provider::openrouter: return "openrouter";
    case Provider::openai: return "openai";
    case Provider::ollama: return "ollama";
    case Provider::lmstudio: return "lmstudio";
    case Provider::custom: return "custom";
    }
    return "custom";
}

// Searches through rawValue(), so the two directions cannot drift apart. Case counts: "openai" is
// found, "OpenAI" is not.
std::optional<Provider> fromRaw(std::string_view raw) {
    for (Provider p : allProviders()) {
        if (raw == rawValue(p)) return p;
    }
    return std::nullopt;
}

std::string title(Provider p) {
    switch (p) {
    case Provider::openrouter: return "OpenRouter";
    case Provider::openai: return "OpenAI";
    case Provider::ollama: return L10n::pick("Ollama (local)", "Ollama (локально)");
    case Provider::lmstudio: return "LM Studio";
    case Provider::custom: return L10n::pick("Custom URL", "Свой адрес");
    }
    return {};
}

std::optional<std::string> defaultURL(Provider p) {
    switch (p) {
    case Provider::openrouter: return "https://openrouter.ai/api/v1";
    case Provider::openai: return "https://api.openai.com/v1";
    case Provider::ollama: return "http://localhost:11434/v1";
    case Provider::lmstudio: return "http://localhost:1234/v1";
    case Provider::custom: return std::nullopt;
    }
    return std::nullopt;
}

// Judges by provider, not by address: custom gives false even for a localhost URL.
bool isLocal(Provider p) { return p == Provider::ollama || p == Provider::lmstudio; }

std::vector<RecommendedModel> recommended(Provider p) {
    switch (p) {
    case Provider::openrouter:
        return {
            {"google/gemini-2.5-flash-lite",
             L10n::pick("recommended: fast, keeps the meaning", "рекомендуем: быстро, держит смысл")},
            {"openai/gpt-4o-mini", L10n::pick("turns slang into standard wording", "приводит сленг к норме")},
            {"mistralai/mistral-small-2603", std::nullopt},
        };
    case Provider::openai:
        return {{"gpt-4o-mini", std::nullopt}, {"gpt-4.1-mini", std::nullopt}};
    default:
        return {};
    }
}

std::optional<std::string> keyPage(Provider p) {
    switch (p) {
    case Provider::openrouter: return "https://openrouter.ai/keys";
    case Provider::openai: return "https://platform.openai.com/api-keys";
    default: return std::nullopt;
    }
}

std::string addressHost(std::string_view baseURL) {
    std::string_view s = trimWhitespace(baseURL);
    if (auto scheme = s.find("://"); scheme != std::string_view::npos) s.remove_prefix(scheme + 3);
    // Cut before the search for '@', so that an '@' in a path or query is not taken for the end of
    // the user part.
    s = s.substr(0, s.find_first_of("/?#"));
    if (auto at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
    // An IPv6 host contains colons itself, so it ends at ']' and not at the first ':'.
    if (!s.empty() && s.front() == '[') {
        s.remove_prefix(1);
        s = s.substr(0, s.find(']'));
    } else {
        s = s.substr(0, s.find(':'));
    }
    std::string host(s);
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

Provider detect(std::string_view baseURL) {
    std::string_view s = trimWhitespace(baseURL);
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    std::string normal(s);
    std::transform(normal.begin(), normal.end(), normal.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (Provider p : allProviders()) {
        // Custom has no address to compare and ends the search, so it must stay last in
        // allProviders(); a provider placed after it would never be detected.
        if (p == Provider::custom) return p;
        if (defaultURL(p) == normal) return p;
    }
    return Provider::custom;
}

}  // namespace zanifa
