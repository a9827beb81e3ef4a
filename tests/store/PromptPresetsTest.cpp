/*
 * Checks the prompt texts and presets in both interface languages, and how user templates pass
 * through the settings store. Each test runs on the TempHome fixture, so Prefs starts from an
 * empty settings directory and the defaults show through. A LangGuard forces the language while
 * texts are built, and the results gathered under the two languages are then compared with each
 * other. Template tests look at the raw JSON in Prefs as well as at what UserPresets::load
 * returns.
 */
#include "Prefs.h"
#include "PromptPresets.h"
#include "StoreTesting.h"

using namespace zanifa;
using namespace zanifa::testing;
using nlohmann::json;

namespace {

class PromptPresetsTest : public TempHome {};

TEST_F(PromptPresetsTest, DefaultPromptsByLanguage) {
    {
        LangGuard g(Lang::ru);
        EXPECT_EQ(defaultPrompt(), defaultPromptRu());
        // Nothing is stored in the fresh home, so Prefs::prompt falls back to the default of the
        // forced language.
        EXPECT_EQ(Prefs::prompt(), defaultPromptRu());
    }
    LangGuard g(Lang::en);
    EXPECT_EQ(defaultPrompt(), defaultPromptEn());
    EXPECT_EQ(Prefs::prompt(), defaultPromptEn());
    EXPECT_EQ(defaultPromptEn().rfind("You are a proofreader.", 0), 0u);
    EXPECT_NE(defaultPromptEn().find("Reply in the same language as the input text"), std::string::npos);
    EXPECT_NE(defaultPromptRu().find("на том же языке"), std::string::npos);
    EXPECT_EQ(russianDefaultV010().find("на том же языке"), std::string::npos);
}

TEST_F(PromptPresetsTest, OldRussianDefaultIsTheCurrentOneWithoutTheLanguageSentence) {
    const std::string sentence =
        "Ответ пиши на том же языке, что и исходный текст: русский текст исправляй по-русски, английский — "
        "по-английски и так далее. ";
    std::string current = defaultPromptRu();
    auto at = current.find(sentence);
    ASSERT_NE(at, std::string::npos);
    // Erasing that one sentence, trailing space included, has to give the old text byte for byte,
    // so an edit elsewhere in the current Russian prompt fails here.
    current.erase(at, sentence.size());
    EXPECT_EQ(current, russianDefaultV010());
}

TEST_F(PromptPresetsTest, IsDefaultPromptTrimsAndKnowsAllThree) {
    struct Case {
        std::string text;
        bool expected;
    };
    // Whitespace around the text is dropped, including U+00A0 and U+2003, but the rest is compared
    // exactly: one extra full stop or a missing first letter makes it a custom prompt. Empty text
    // does not count as a default.
    const Case cases[] = {
        {defaultPromptRu(), true},
        {defaultPromptEn(), true},
        {russianDefaultV010(), true},
        {"\n\t " + defaultPromptEn() + "\r\n ", true},
        {"\u00a0" + defaultPromptRu() + "\u2003", true},
        {defaultPromptEn() + ".", false},
        {defaultPromptEn().substr(1), false},
        {"", false},
        {"Мой свой промпт", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isDefaultPrompt(c.text), c.expected) << c.text;
}

TEST_F(PromptPresetsTest, BuiltInsAreSixInBothLanguages) {
    std::vector<PromptPreset> ru, en;
    {
        LangGuard g(Lang::ru);
        ru = promptPresets();
    }
    {
        LangGuard g(Lang::en);
        en = promptPresets();
    }
    const std::vector<std::string> ids{"default", "slang", "business", "polite", "short", "english"};
    ASSERT_EQ(ru.size(), 6u);
    ASSERT_EQ(en.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(ru[i].id, ids[i]);
        EXPECT_EQ(en[i].id, ids[i]);
        EXPECT_NE(ru[i].title, en[i].title);
        EXPECT_NE(ru[i].subtitle, en[i].subtitle);
        EXPECT_NE(ru[i].text, en[i].text);
        EXPECT_FALSE(ru[i].isUser);
        EXPECT_FALSE(en[i].isUser);
        // The first alternative is the same preset in the other language. Preset 0 has a second
        // one, the old Russian default, so that text is still recognised.
        EXPECT_EQ(en[i].altTexts.size(), i == 0 ? 2u : 1u);
        EXPECT_EQ(en[i].altTexts[0], ru[i].text);
        EXPECT_EQ(ru[i].altTexts[0], en[i].text);
        EXPECT_TRUE(en[i].matches(ru[i].text));
        EXPECT_TRUE(en[i].matches(en[i].text));
        EXPECT_FALSE(en[i].matches(" " + en[i].text)) << "matching is exact";
        // A text must belong to a single preset, otherwise finding a preset by its text would be
        // ambiguous.
        for (size_t j = 0; j < 6; ++j) {
            if (j != i) EXPECT_FALSE(en[i].matches(en[j].text));
        }
        const std::string& ruText = ru[i].text;
        EXPECT_EQ(ruText.rfind("Ты ", 0), 0u);
        EXPECT_NE(ruText.find("между <<< и >>>"), std::string::npos);
        EXPECT_NE(en[i].text.find("between <<< and >>>"), std::string::npos);
    }
    EXPECT_TRUE(en[0].matches(russianDefaultV010()));
    EXPECT_EQ(en[0].text, defaultPromptEn());
    EXPECT_EQ(ru[0].text, defaultPromptRu());
    EXPECT_EQ(en[0].title, "Fix mistakes");
    EXPECT_EQ(ru[0].title, "Исправить ошибки");
    EXPECT_EQ(en[5].title, "To English");
    EXPECT_EQ(ru[5].subtitle, "Естественный перевод с сохранением тона");
    // Both guards have ended by now, so this comparison relies on English being the language when
    // none is forced.
    EXPECT_EQ(en, promptPresets()) << "built afresh, equal each time";
}

TEST_F(PromptPresetsTest, UserTemplatesRoundTripAcrossLanguages) {
    std::vector<PromptPreset> saved{
        {"user-1", "Мой", "ignored", "Текст один", true, {"dropped"}},
        {"user-2", "Mine", "", "Text two\nwith a line break", true, {}},
    };
    {
        LangGuard g(Lang::en);
        UserPresets::save(saved);
    }
    // Id, title and text are stored; the subtitle "ignored" and the alternative "dropped" are not.
    EXPECT_EQ(Prefs::getJSON("userPresets"), json::parse(R"([
        {"id": "user-1", "title": "Мой", "text": "Текст один"},
        {"id": "user-2", "title": "Mine", "text": "Text two\nwith a line break"}])"));
    LangGuard g(Lang::ru);
    auto loaded = UserPresets::load();
    ASSERT_EQ(loaded.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(loaded[i].id, saved[i].id);
        EXPECT_EQ(loaded[i].title, saved[i].title);
        EXPECT_EQ(loaded[i].text, saved[i].text);
        EXPECT_EQ(loaded[i].subtitle, "Свой шаблон");
        EXPECT_TRUE(loaded[i].isUser);
        EXPECT_TRUE(loaded[i].altTexts.empty());
    }
    // The subtitle is chosen at load time from the current language, so the same stored template
    // reads differently after the switch.
    L10n::setForced(Lang::en);
    EXPECT_EQ(UserPresets::load()[0].subtitle, "Your template");

    UserPresets::save({});
    EXPECT_TRUE(UserPresets::load().empty());
    EXPECT_EQ(Prefs::getJSON("userPresets"), json::array());
}

TEST_F(PromptPresetsTest, MalformedTemplatesGiveNoneAndStayStored) {
    // One bad entry discards the whole list: in the first value template a is complete, but b has
    // no text, so load returns nothing. A wrong type, a non-object entry, a lone object and a
    // string that merely looks like an array end the same way.
    const char* stored[] = {
        R"([{"id": "a", "title": "A", "text": "x"}, {"id": "b", "title": "B"}])",
        R"([{"id": "a", "title": "A", "text": 5}])",
        R"([{"id": "a", "title": "A", "text": "x"}, "oops"])",
        R"({"id": "a", "title": "A", "text": "x"})",
        R"("[]")",
    };
    for (const char* s : stored) {
        Prefs::set("userPresets", json::parse(s));
        EXPECT_TRUE(UserPresets::load().empty()) << s;
        EXPECT_EQ(Prefs::getJSON("userPresets"), json::parse(s)) << "left untouched";
    }
    Prefs::set("userPresets", json::parse(R"([{"id": "a", "title": "A", "text": "x", "extra": 1}])"));
    EXPECT_EQ(UserPresets::load().size(), 1u) << "extra members are ignored";
    Prefs::remove("userPresets");
    EXPECT_TRUE(UserPresets::load().empty());
}

}  // namespace
