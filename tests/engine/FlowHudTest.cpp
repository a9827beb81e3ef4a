/*
 * Plays one short scenario for each HUD message and checks the final wording and its duration in
 * both interface languages. Each case only fills the field and presses a key; the test body forces
 * the language, waits for the run to end and compares the last message shown.
 */
#include <gtest/gtest.h>

#include <functional>

#include "FlowRig.h"

using namespace zanifa;
using namespace zanifa::testing;

namespace zanifa {
// Used when GoogleTest prints the parameter tuple; it has to sit in the enum's namespace to be
// found.
void PrintTo(Lang lang, std::ostream* os) { *os << (lang == Lang::en ? "en" : "ru"); }
}  // namespace zanifa

namespace {

struct HudCase {
    const char* label;
    std::function<void(Rig&)> act;
    Shown en, ru;
};

void PrintTo(const HudCase& c, std::ostream* os) { *os << c.label; }

// Gives 700 words of 6 characters with the space, 4,200 characters in all, which is over the
// engine's length limit.
std::string longText() {
    std::string t;
    for (int i = 0; i < 700; ++i) t += "слово ";
    return t;
}

const HudCase hudCases[] = {
    {"enterFixed", [](Rig& r) { r.world->field = "привет как дила"; r.enter(); },
     {"Fixed · Enter to send · Ctrl+Z to undo", 3.0}, {"Исправлено · Enter — отправить · Ctrl+Z — вернуть", 3.0}},
    {"hotkeyFixed", [](Rig& r) { r.world->field = "привет как дила"; r.hotkey(); },
     {"Fixed · Ctrl+Z to undo", 3.0}, {"Исправлено · Ctrl+Z — вернуть", 3.0}},
    {"unchanged", [](Rig& r) { r.world->field = "ПРИВЕТ"; r.enter(); }, {"No changes", 1.0}, {"Без правок", 1.0}},
    {"tooLong", [](Rig& r) { r.world->field = longText(); r.enter(); },
     {"Too long — sent without fixing", 3.0}, {"Слишком длинно — отправлено без правки", 3.0}},
    {"selectText", [](Rig& r) { r.world->field = "привет"; r.hotkey(notes); },
     {"Select some text", 2.0}, {"Выделите текст", 2.0}},
    {"noText", [](Rig& r) { r.hotkey(); }, {"No text", 2.0}, {"Нет текста", 2.0}},
    {"error", [](Rig& r) {
         r.world->field = "привет как дила";
         r.world->transform = [](const std::string&) { return LLMReply::failure(LLMError::http(500)); };
         r.enter();
     },
     {"Service error — try later", 3.0}, {"Сбой сервиса — попробуйте позже", 3.0}},
};

class HudText : public ::testing::TestWithParam<std::tuple<HudCase, Lang>> {
protected:
    // The forced language is process-wide, so it must be cleared or it would leak into the tests
    // that follow.
    void TearDown() override { L10n::setForced(std::nullopt); }
};

TEST_P(HudText, FollowsTheInterfaceLanguage) {
    const auto& [c, lang] = GetParam();
    L10n::setForced(lang);
    Rig rig;
    c.act(rig);
    rig.flow->drain();
    const std::vector<Shown> shown = rig.hud->shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), lang == Lang::en ? c.en : c.ru);
    // A run refused early shows a single message and has no progress text to check. Where there
    // are more, the first must be the progress text without a duration.
    if (shown.size() > 1) {
        EXPECT_EQ(shown.front(), (Shown{lang == Lang::en ? "Fixing…" : "Правлю…", std::nullopt}));
    }
}

// Seven cases in two languages give 14 tests. The language suffix keeps the names unique, as in
// tooLongEn and tooLongRu.
INSTANTIATE_TEST_SUITE_P(Messages, HudText,
                         ::testing::Combine(::testing::ValuesIn(hudCases), ::testing::Values(Lang::en, Lang::ru)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) == Lang::en ? "En" : "Ru");
                         });

}  // namespace
