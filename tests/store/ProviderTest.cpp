/*
 * Pins the provider table and the address handling around it: detection from a base URL, host
 * extraction, raw identifiers, titles and recommended models. The checks are plain function calls
 * without a settings directory, and the state they touch is the forced interface language. Where a
 * text depends on that language, a LangGuard sets it for the scope and clears it afterwards.
 */
#include <gtest/gtest.h>

#include "L10n.h"
#include "Provider.h"

using namespace zanifa;

namespace {

struct LangGuard {
    explicit LangGuard(Lang lang) { L10n::setForced(lang); }
    // Clears the forcing and does not bring back an outer guard's language, so after a nested
    // guard ends no language is forced.
    ~LangGuard() { L10n::setForced(std::nullopt); }
};

struct DetectCase {
    const char* address;
    Provider expected;
};

TEST(ProviderTest, DetectNormalisesOnlyWhitespaceSlashesAndCase) {
    // Outer whitespace, outer slashes and letter case are ignored; what remains must equal a known
    // address. The second row loses its spaces and newline, then the closing slash, and matches.
    // The numeric loopback address is not treated as localhost, and a missing /v1, another port or
    // an extra path segment gives custom, as does blank input.
    const DetectCase cases[] = {
        {"https://openrouter.ai/api/v1", Provider::openrouter},
        {"  https://openrouter.ai/api/v1/ \n", Provider::openrouter},
        {"HTTPS://OPENROUTER.AI/API/V1", Provider::openrouter},
        {"\u00a0https://api.openai.com/v1//", Provider::openai},
        {"http://localhost:11434/v1", Provider::ollama},
        {"/http://localhost:1234/v1/", Provider::lmstudio},
        {"http://127.0.0.1:11434/v1", Provider::custom},
        {"http://localhost:11434", Provider::custom},
        {"http://localhost:11435/v1", Provider::custom},
        {"https://openrouter.ai/api/v1/chat", Provider::custom},
        {"", Provider::custom},
        {"   ", Provider::custom},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect(c.address), c.expected) << "address: '" << c.address << "'";
    }
}

// The host a custom key is kept for.
TEST(ProviderTest, AddressHostIsTheBareLowerCaseHost) {
    // Scheme, user part, port, path, query and fragment are cut away and the host is lower-cased,
    // so the second row comes down to example.com. The scheme may be absent, IPv6 brackets are
    // removed, and an address without a host gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"https://openrouter.ai/api/v1", "openrouter.ai"},
        {" HTTP://User:pw@Example.COM:8080/v1/?q#f ", "example.com"},
        {"http://[FD00::5]:11434/v1", "fd00::5"},
        {"127.0.0.1:43403/v1", "127.0.0.1"},
        {"localhost", "localhost"},
        {"", ""},
        {"https:///v1", ""},
    };
    for (const auto& [address, host] : cases) EXPECT_EQ(addressHost(address), host) << address;
}

TEST(ProviderTest, EveryDefaultAddressIsRecognisedAsItsOwnProvider) {
    for (Provider p : allProviders()) {
        if (auto url = defaultURL(p)) {
            // Going from a default address back to its provider must be the identity, so a new
            // provider whose default detect does not know fails here.
            EXPECT_EQ(detect(*url), p) << rawValue(p);
            EXPECT_EQ(url->back() == '/', false);
        } else {
            // Custom is the one provider allowed to have no default address.
            EXPECT_EQ(p, Provider::custom);
        }
    }
}

TEST(ProviderTest, RawValuesRoundTripAndAreCaseSensitive) {
    ASSERT_EQ(allProviders().size(), 5u);
    const char* order[] = {"openrouter", "openai", "ollama", "lmstudio", "custom"};
    for (size_t i = 0; i < 5; ++i) {
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare pointers.
        EXPECT_STREQ(rawValue(allProviders()[i]), order[i]);
        EXPECT_EQ(fromRaw(order[i]), allProviders()[i]);
    }
    EXPECT_EQ(fromRaw("lmstudio"), Provider::lmstudio);
    EXPECT_EQ(fromRaw("LMStudio"), std::nullopt);
    EXPECT_EQ(fromRaw(""), std::nullopt);
}

TEST(ProviderTest, TitlesByLanguage) {
    struct Row {
        Provider p;
        const char* en;
        const char* ru;
    };
    const Row rows[] = {
        {Provider::openrouter, "OpenRouter", "OpenRouter"},
        {Provider::openai, "OpenAI", "OpenAI"},
        {Provider::ollama, "Ollama (local)", "Ollama (локально)"},
        {Provider::lmstudio, "LM Studio", "LM Studio"},
        {Provider::custom, "Custom URL", "Свой адрес"},
    };
    for (const auto& r : rows) {
        {
            LangGuard g(Lang::en);
            EXPECT_EQ(title(r.p), r.en);
        }
        LangGuard g(Lang::ru);
        EXPECT_EQ(title(r.p), r.ru);
    }
}

TEST(ProviderTest, LocalKeyPagesAndRecommendations) {
    EXPECT_TRUE(isLocal(Provider::ollama));
    EXPECT_TRUE(isLocal(Provider::lmstudio));
    EXPECT_FALSE(isLocal(Provider::openrouter));
    EXPECT_FALSE(isLocal(Provider::openai));
    EXPECT_FALSE(isLocal(Provider::custom));

    EXPECT_EQ(keyPage(Provider::openrouter), "https://openrouter.ai/keys");
    EXPECT_EQ(keyPage(Provider::openai), "https://platform.openai.com/api-keys");
    EXPECT_EQ(keyPage(Provider::ollama), std::nullopt);
    EXPECT_EQ(keyPage(Provider::custom), std::nullopt);

    LangGuard g(Lang::en);
    auto openrouter = recommended(Provider::openrouter);
    ASSERT_EQ(openrouter.size(), 3u);
    EXPECT_EQ(openrouter[0], (RecommendedModel{"google/gemini-2.5-flash-lite", "recommended: fast, keeps the meaning"}));
    EXPECT_EQ(openrouter[1], (RecommendedModel{"openai/gpt-4o-mini", "turns slang into standard wording"}));
    // A model without a note carries nullopt, not an empty string.
    EXPECT_EQ(openrouter[2], (RecommendedModel{"mistralai/mistral-small-2603", std::nullopt}));
    EXPECT_EQ(recommended(Provider::openai),
              (std::vector<RecommendedModel>{{"gpt-4o-mini", std::nullopt}, {"gpt-4.1-mini", std::nullopt}}));
    EXPECT_TRUE(recommended(Provider::ollama).empty());
    EXPECT_TRUE(recommended(Provider::lmstudio).empty());
    EXPECT_TRUE(recommended(Provider::custom).empty());
    {
        // Stays after the English checks, since the outer guard's language does not return when
        // this block ends.
        LangGuard r(Lang::ru);
        auto ru = recommended(Provider::openrouter);
        EXPECT_EQ(ru[0].note, "рекомендуем: быстро, держит смысл");
        EXPECT_EQ(ru[1].note, "приводит сленг к норме");
    }
}

}  // namespace
