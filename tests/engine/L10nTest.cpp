/*
 * Checks the interface language choice and the texts that depend on it: language codes, error
 * messages for the HUD and counted nouns. The forced language is state shared through static calls
 * on L10n, so an expectation holds only after the setForced call above it. Tests that force a
 * language finish with std::nullopt, which hands the choice back to the system language for
 * whatever runs next in the process.
 */
#include <gtest/gtest.h>

#include "L10n.h"
#include "LLMError.h"
#include "Plural.h"

using namespace zanifa;

TEST(L10n, LanguageCodes) {
    struct Case { const char* code; Lang want; };
    // Only the language part decides, whatever its case or separator: "RU", "ru-RU" and
    // "ru_RU.UTF-8" all give Russian. The other codes tried here, including the empty one and the
    // "C" locale, fall back to English.
    for (auto c : {Case{"ru_RU.UTF-8", Lang::ru}, Case{"RU", Lang::ru}, Case{"ru-RU", Lang::ru},
                   Case{"uk_UA.UTF-8", Lang::en}, Case{"en_US", Lang::en}, Case{"", Lang::en},
                   Case{"C", Lang::en}, Case{"POSIX", Lang::en}}) {
        EXPECT_EQ(L10n::fromCode(c.code), c.want) << c.code;
    }
}

TEST(L10n, ForcedWinsAndErrorTextsFollowIt) {
    L10n::setForced(Lang::ru);
    EXPECT_EQ(LLMError::http(401).hud(), "Неверный ключ API");
    EXPECT_EQ(LLMError::http(418).hud(), "Ошибка 418");
    EXPECT_EQ(LLMError::timeout().hud(), "Таймаут");
    L10n::setForced(Lang::en);
    EXPECT_EQ(LLMError::http(401).hud(), "Invalid API key");
    EXPECT_EQ(LLMError::http(0).hud(), "Error 0");
    EXPECT_EQ(LLMError::network().hud(), "No connection");
    // Clearing the override must bring back the system language, not leave the last forced one in
    // place.
    L10n::setForced(std::nullopt);
    EXPECT_EQ(L10n::current(), L10n::system());
}

// The HUD words the statuses the connection check explains; the others keep their number.
TEST(L10n, HttpStatusesOnTheHud) {
    L10n::setForced(Lang::en);
    // The range ends matter here: 599 still reads as a service error, while 600 and 400 fall
    // through to the numbered text.
    const std::pair<int, const char*> cases[] = {
        {401, "Invalid API key"}, {402, "Out of credits"}, {403, "Invalid API key"},
        {404, "No such model"}, {429, "Too many requests — try later"}, {500, "Service error — try later"},
        {503, "Service error — try later"}, {599, "Service error — try later"}, {400, "Error 400"},
        {600, "Error 600"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(LLMError::http(status).hud(), text) << status;
    L10n::setForced(std::nullopt);
}

// The plural forms follow the language's rules: Russian one/few/many, English one/other.
TEST(L10n, PluralForms) {
    // The forms stand in the order one, few, many, other. English leaves the middle two empty, so
    // picking one of them by mistake would print no noun and fail the comparison.
    const PluralForms en{"model", "", "", "models"};
    const PluralForms ru{"модель", "модели", "моделей", "модели"};
    const std::pair<int64_t, const char*> english[] = {{0, "0 models"}, {1, "1 model"}, {2, "2 models"}, {21, "21 models"}};
    // The last two digits decide before the last one: 21 and 101 take the singular, but 11 and 111
    // take the "many" form although they also end in 1.
    const std::pair<int64_t, const char*> russian[] = {
        {0, "0 моделей"},  {1, "1 модель"},   {2, "2 модели"},    {4, "4 модели"},    {5, "5 моделей"},
        {11, "11 моделей"}, {14, "14 моделей"}, {21, "21 модель"}, {22, "22 модели"}, {111, "111 моделей"},
        {101, "101 модель"},
    };
    L10n::setForced(Lang::en);
    for (const auto& [n, text] : english) EXPECT_EQ(plural(n, en, ru), text);
    L10n::setForced(Lang::ru);
    for (const auto& [n, text] : russian) EXPECT_EQ(plural(n, en, ru), text);
    L10n::setForced(std::nullopt);
}
