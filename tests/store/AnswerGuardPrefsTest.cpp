/*
 * Checks how stored preferences become the answer guard switch and the prompt kind of the flow
 * configuration. Values go in through Prefs::set and come back through Prefs::flowConfig, on top
 * of the TempHome fixture. The first test covers a missing, a mistyped and a false switch; the
 * second stores preset texts and other prompts and compares the kind derived from each.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Prefs.h"
#include "PromptPresets.h"
#include "StoreTesting.h"

using namespace zanifa;
using namespace zanifa::testing;
using nlohmann::json;

namespace {

class AnswerGuardPrefs : public TempHome {};

TEST_F(AnswerGuardPrefs, SwitchIsOnUnlessStoredOff) {
    EXPECT_TRUE(Prefs::answerGuard());
    EXPECT_TRUE(Prefs::flowConfig().answerGuard);
    Prefs::set("answerGuard", "no");
    EXPECT_TRUE(Prefs::flowConfig().answerGuard) << "another type reads as the default";
    Prefs::set("answerGuard", false);
    EXPECT_FALSE(Prefs::answerGuard());
    EXPECT_FALSE(Prefs::flowConfig().answerGuard);
}

// Only the two proofreading presets, in either language and whatever the interface language,
// promise to keep the author's words.
TEST_F(AnswerGuardPrefs, PromptInUseDecidesTheKind) {
    LangGuard en(Lang::en);
    EXPECT_EQ(Prefs::flowConfig().prompt, PromptKind::proofreading) << "no stored prompt";
    struct Case {
        std::string id;
        bool russianText;
        PromptKind want;
    };
    const auto presets = promptPresets();
    for (const Case& c : {Case{"default", false, PromptKind::proofreading}, Case{"default", true, PromptKind::proofreading},
                          Case{"slang", false, PromptKind::proofreading}, Case{"slang", true, PromptKind::proofreading},
                          Case{"business", false, PromptKind::rewriting}, Case{"short", true, PromptKind::rewriting},
                          Case{"english", false, PromptKind::rewriting}, Case{"polite", true, PromptKind::rewriting}}) {
        // Found by id, so the order of the presets does not matter, and an id that no longer
        // exists fails by name.
        auto p = std::find_if(presets.begin(), presets.end(), [&](const PromptPreset& x) { return x.id == c.id; });
        ASSERT_NE(p, presets.end()) << c.id;
        const std::string text = c.russianText ? p->altTexts.at(0) : p->text;
        // The added line break and spaces must not change the result: a preset is recognised with
        // whitespace around it.
        Prefs::set("prompt", "\n" + text + "  ");
        EXPECT_EQ(Prefs::flowConfig().prompt, c.want) << c.id << (c.russianText ? " ru" : " en");
        EXPECT_EQ(promptKind(text), c.want) << c.id;
    }
    Prefs::set("prompt", russianDefaultV010());
    EXPECT_EQ(Prefs::flowConfig().prompt, PromptKind::proofreading) << "the 0.1.0 default";
    // This asks for proofreading in its own words, yet counts as rewriting because it is not the
    // text of a proofreading preset.
    Prefs::set("prompt", "Fix typos, keep my words.");
    EXPECT_EQ(Prefs::flowConfig().prompt, PromptKind::rewriting) << "a user's own prompt";
}

}  // namespace
