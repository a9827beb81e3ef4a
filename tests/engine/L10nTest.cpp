#include <gtest/gtest.h>

#include "L10n.h"
#include "LLMError.h"

using namespace zanifa;

TEST(L10n, LanguageCodes) {
    struct Case { const char* code; Lang want; };
    for (auto c : {Case{"ru_RU.UTF-8", Lang::ru}, Case{"RU", Lang::ru}, Case{"ru-RU", Lang::ru},
                   Case{"uk_UA.UTF-8", Lang::en}, Case{"en_US", Lang::en}, Case{"", Lang::en},
                   Case{"C", Lang::en}, Case{"POSIX", Lang::en}}) {
        EXPECT_EQ(L10n::fromCode(c.code), c.want) << c.code;
    }
}

TEST(L10n, ForcedWinsAndErrorTextsFollowIt) {
    L10n::setForced(Lang::ru);
    EXPECT_EQ(LLMError::http(401).hud(), "Ошибка 401");
    EXPECT_EQ(LLMError::timeout().hud(), "Таймаут");
    L10n::setForced(Lang::en);
    EXPECT_EQ(LLMError::http(401).hud(), "Error 401");
    EXPECT_EQ(LLMError::http(0).hud(), "Error 0");
    EXPECT_EQ(LLMError::network().hud(), "No connection");
    L10n::setForced(std::nullopt);
    EXPECT_EQ(L10n::current(), L10n::system());
}
