#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zanifa {

// A model service the Model pane offers. Not stored: recognised again from the base address.
enum class Provider { openrouter, openai, ollama, lmstudio, custom };

struct RecommendedModel {
    std::string id;
    std::optional<std::string> note;  // in the current language
    bool operator==(const RecommendedModel&) const = default;
};

// Every provider, in picker order.
const std::vector<Provider>& allProviders();
const char* rawValue(Provider p);
// The provider with exactly this raw value, or none.
std::optional<Provider> fromRaw(std::string_view raw);
// The display name in the current language.
std::string title(Provider p);
// Lower case, no trailing slash; none for custom.
std::optional<std::string> defaultURL(Provider p);
bool isLocal(Provider p);
std::vector<RecommendedModel> recommended(Provider p);
// Where the user gets an API key, for the services that issue them.
std::optional<std::string> keyPage(Provider p);
// The host of a base address, lower case, without user, port or the brackets of an IPv6 address;
// "" when there is none. A text without "://" is read as host[:port][/path].
std::string addressHost(std::string_view baseURL);
// The provider whose default address this is, up to surrounding whitespace, slashes and case;
// custom for anything else.
Provider detect(std::string_view baseURL);

}  // namespace zanifa
