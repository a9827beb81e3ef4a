#include <gtest/gtest.h>

#include "FlowRig.h"

using namespace zanifa;
using namespace zanifa::testing;

namespace {

const std::string fixedRu = "Исправлено · Enter — отправить · Ctrl+Z — вернуть";

class EnterRun : public RussianTest {};

TEST_F(EnterRun, FixesThenLetsOneEnterThrough) {
    Rig rig;
    rig.world->field = "привет как дила";
    // The model takes a quarter of a second by the virtual clock.
    rig.world->transform = [w = rig.world.get()](const std::string& t) {
        w->sleep(0.2509);
        return LLMReply::answer(FakeWorld::upper(t));
    };
    const double t0 = rig.world->clock;

    EXPECT_EQ(rig.enter(), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.world->field, "ПРИВЕТ КАК ДИЛА");
    EXPECT_TRUE(rig.world->sent.empty());
    EXPECT_TRUE(rig.clipRestored());
    EXPECT_EQ(rig.world->pasteCount, 1);
    EXPECT_EQ(rig.hud->shown(), (std::vector<Shown>{{"Правлю…", std::nullopt}, {fixedRu, 3.0}}));
    EXPECT_EQ(rig.records, (std::vector<Record>{{"привет как дила", "ПРИВЕТ КАК ДИЛА", 250}}));
    EXPECT_EQ(rig.logs, (std::vector<std::string>{"llm 15 симв., 250 мс", "исправлено 15 -> 15 симв."}));
    EXPECT_NEAR(rig.world->clock - t0, 0.2509 + 0.05, 1e-9);  // the model, then the target reading the paste
    EXPECT_FALSE(rig.flow->isBusy());

    EXPECT_EQ(rig.press(keyA), Verdict::pass) << "another key keeps the window open";
    EXPECT_EQ(rig.enter(), Verdict::pass);
    EXPECT_EQ(rig.world->llmCalls, 1);

    EXPECT_EQ(rig.enter(), Verdict::swallow) << "the window is used up";
    rig.flow->drain();
    EXPECT_EQ(rig.world->llmCalls, 2);
    // The field is already in capitals: the second run finds nothing to fix and sends it.
    EXPECT_EQ(rig.world->sent, std::vector<std::string>{"ПРИВЕТ КАК ДИЛА"});
    EXPECT_EQ(rig.records.size(), 1u);
}

TEST_F(EnterRun, WindowClosesAtSixtySeconds) {
    struct Case { double later; Verdict want; };
    for (auto c : {Case{59.999, Verdict::pass}, Case{60, Verdict::swallow}, Case{61, Verdict::swallow}}) {
        Rig rig;
        rig.world->field = "привет как дила";
        ASSERT_EQ(rig.enter(), Verdict::swallow);
        rig.flow->drain();
        rig.world->sleep(c.later);
        EXPECT_EQ(rig.enter(), c.want) << c.later;
        rig.flow->drain();
        EXPECT_EQ(rig.world->llmCalls, c.want == Verdict::pass ? 1 : 2) << c.later;
    }
}

TEST_F(EnterRun, WindowBelongsToOneApplication) {
    const std::string whatsapp = "net.whatsapp.WhatsApp";
    Rig rig(RigSetup{.apps = {telegram, whatsapp}});
    rig.world->field = "привет как дила";
    ASSERT_EQ(rig.enter(telegram), Verdict::swallow);
    rig.flow->drain();

    rig.world->field = "ок";
    EXPECT_EQ(rig.enter(whatsapp), Verdict::swallow) << "the other messenger gets a run of its own";
    rig.flow->drain();
    EXPECT_EQ(rig.world->sent, std::vector<std::string>{"ок"});
    EXPECT_EQ(rig.enter(telegram), Verdict::pass) << "and the first window is still open";
}

TEST_F(EnterRun, UnchangedAnswerIsSentAsItWas) {
    // Trailing whitespace on either side is no change.
    struct Case { std::string field; std::string answer; std::string logLine; };
    for (const Case& c : {Case{"Привет, мир.", "Привет, мир.  ", "llm 12 симв., 0 мс"},
                          Case{"Привет, мир. \n", "Привет, мир.", "llm 14 симв., 0 мс"}}) {
        Rig rig;
        rig.world->field = c.field;
        rig.world->transform = [&c](const std::string&) { return LLMReply::answer(c.answer); };
        ASSERT_EQ(rig.enter(), Verdict::swallow);
        rig.flow->drain();
        EXPECT_EQ(rig.world->sent, std::vector<std::string>{c.field});
        EXPECT_EQ(rig.hud->shown().back(), (Shown{"Без правок", 1.0}));
        EXPECT_TRUE(rig.clipRestored());
        EXPECT_EQ(rig.world->pasteCount, 0);
        EXPECT_TRUE(rig.records.empty());
        EXPECT_EQ(rig.logs, std::vector<std::string>{c.logLine});
        EXPECT_EQ(rig.enter(), Verdict::swallow) << "nothing was armed";
        rig.flow->drain();
    }
}

TEST_F(EnterRun, PastesTheCleanedAnswerAndRecordsIt) {
    Rig rig;
    rig.world->field = "привет мир";
    rig.world->transform = [](const std::string&) { return LLMReply::answer("«Привет, мир»\n"); };
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.world->field, "Привет, мир");
    EXPECT_EQ(rig.records, (std::vector<Record>{{"привет мир", "Привет, мир", 0}}));
    EXPECT_EQ(rig.logs.back(), "исправлено 10 -> 11 симв.");
}

struct SkipCase {
    const char* label;
    std::string text;
    int64_t minWords;
    std::string logLine;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.label; }

class EnterSkip : public RussianParamTest<SkipCase> {};

TEST_P(EnterSkip, SentWithoutTheModel) {
    const SkipCase& c = GetParam();
    Rig rig(RigSetup{.minWords = c.minWords});
    rig.world->field = c.text;
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.world->sent, std::vector<std::string>{c.text});
    EXPECT_EQ(rig.world->llmCalls, 0);
    EXPECT_EQ(rig.world->pasteCount, 0);
    EXPECT_TRUE(rig.clipRestored());
    EXPECT_TRUE(rig.world->hudLog.empty());
    EXPECT_EQ(rig.logs, std::vector<std::string>{c.logLine});
    EXPECT_TRUE(rig.records.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EnterSkip,
    ::testing::Values(
        SkipCase{"empty", "", 1, "пропуск 0 симв.: коротко или команда"},
        SkipCase{"spaces", "   \n", 1, "пропуск 4 симв.: коротко или команда"},
        SkipCase{"short", "ок", 1, "пропуск 2 симв.: коротко или команда"},
        SkipCase{"command", "/start something", 1, "пропуск 16 симв.: коротко или команда"},
        SkipCase{"link", "https://example.com/path?q=1", 1, "пропуск 28 симв.: одна ссылка"},
        SkipCase{"wwwHost", "www.example.com", 1, "пропуск 15 симв.: одна ссылка"},
        SkipCase{"emoji", "🙂🙂🎉", 1, "пропуск 3 симв.: только эмодзи или знаки"},
        SkipCase{"spacedEmoji", "🙂 🎉 👍 🔥 😀", 1, "пропуск 9 симв.: только эмодзи или знаки"},
        SkipCase{"fewWords", "привет как дила", 4, "пропуск 15 симв.: слов 3 < 4"},
        SkipCase{"signsAreNoWords", "привет ... 🙂 как !!! дила", 4, "пропуск 25 симв.: слов 3 < 4"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(EnterRun, EnoughWordsGoToTheModel) {
    Rig rig(RigSetup{.minWords = 4});
    rig.world->field = "привет как дела друг";
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    rig.flow->drain();
    EXPECT_EQ(rig.world->llmCalls, 1);
    EXPECT_EQ(rig.world->field, "ПРИВЕТ КАК ДЕЛА ДРУГ");
    EXPECT_TRUE(rig.world->sent.empty());
}

TEST_F(EnterRun, LengthLimitCountsTheTrimmedText) {
    struct Case { std::string text; bool modelAsked; std::string logLine; };
    std::string repeated;
    for (int i = 0; i < 700; ++i) repeated += "слово ";
    const Case cases[] = {
        {std::string(4000, 'a'), true, "llm 4000 симв., 0 мс"},
        {"  \n" + std::string(4000, 'a') + "\n ", true, "llm 4005 симв., 0 мс"},
        {std::string(4001, 'a'), false, "пропуск: длинно 4001 симв."},
        {repeated, false, "пропуск: длинно 4199 симв."},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.world->field = c.text;
        ASSERT_EQ(rig.enter(), Verdict::swallow);
        rig.flow->drain();
        EXPECT_EQ(rig.world->llmCalls, c.modelAsked ? 1 : 0) << c.text.size();
        EXPECT_EQ(rig.logs.front(), c.logLine);
        EXPECT_TRUE(rig.clipRestored());
        if (!c.modelAsked) {
            EXPECT_EQ(rig.world->sent, std::vector<std::string>{c.text});
            EXPECT_EQ(rig.hud->shown(),
                      (std::vector<Shown>{{"Слишком длинно — отправлено без правки", 3.0}}));
        }
    }
}

struct FailureCase {
    const char* label;
    LLMReply reply;
    Shown hud;
    bool armed;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class EnterFailure : public RussianParamTest<FailureCase> {};

TEST_P(EnterFailure, LeavesTheTextAndClipboardAlone) {
    const FailureCase& c = GetParam();
    Rig rig;
    rig.world->field = "привет как дила";
    rig.world->transform = [&c](const std::string&) { return c.reply; };
    // The user presses Enter as soon as the message shows.
    std::optional<Verdict> atMessage;
    rig.hud->onShow = [&](const std::string& text) {
        if (text == c.hud.text && !atMessage) atMessage = rig.enter();
    };
    ASSERT_EQ(rig.enter(), Verdict::swallow);
    rig.flow->drain();
    EXPECT_TRUE(rig.world->sent.empty());
    EXPECT_EQ(rig.world->field, "привет как дила");
    EXPECT_EQ(rig.world->pasteCount, 0);
    EXPECT_TRUE(rig.clipRestored());
    EXPECT_EQ(rig.hud->shown().back(), c.hud);
    EXPECT_TRUE(rig.records.empty());
    EXPECT_EQ(rig.logs, std::vector<std::string>{"llm 15 симв., 0 мс"});
    if (c.armed)
        EXPECT_EQ(atMessage, Verdict::pass) << "the Enter pressed as the message showed";
    else
        EXPECT_EQ(rig.enter(), Verdict::swallow) << "the next Enter";
    rig.flow->drain();
}

INSTANTIATE_TEST_SUITE_P(
    Errors, EnterFailure,
    ::testing::Values(FailureCase{"http401", LLMReply::failure(LLMError::http(401)), {"Неверный ключ API", 3.0}, true},
                      FailureCase{"timeout", LLMReply::failure(LLMError::timeout()), {"Таймаут", 3.0}, true},
                      FailureCase{"noKey", LLMReply::failure(LLMError::noKey()), {"Нет ключа", 3.0}, true},
                      FailureCase{"emptyFence", LLMReply::answer("``````"), {"Пустой ответ", 3.0}, true},
                      FailureCase{"blankAnswer", LLMReply::answer(" \n "), {"Пустой ответ", 3.0}, true},
                      FailureCase{"modelCancelled", LLMReply::failure(LLMError::cancelled()),
                                  {"<hide>", std::nullopt}, false}),
    [](const auto& info) { return std::string(info.param.label); });

// The accessibility text, when there is one, is taken as it is and nothing is copied.
class AxPlatform : public Platform {
public:
    AxPlatform(std::shared_ptr<FakeWorld> w, std::optional<std::string> ax) : world(std::move(w)), ax(std::move(ax)) {}
    bool secureInput() override { return world->secureInput(); }
    Focus focus() override { return world->focus(); }
    std::optional<bool> focusEditable() override { return world->focusEditable(); }
    std::optional<std::string> axText() override { return ax; }
    void sleep(double s) override { world->sleep(s); }
    double now() override { return world->now(); }
    std::shared_ptr<FakeWorld> world;
    std::optional<std::string> ax;
};

TEST_F(EnterRun, AccessibilityTextWinsAndABlankFieldPassesAtOnce) {
    struct Case { std::optional<std::string> ax; std::string before; };
    for (const Case& c : {Case{"привет как дила", "привет как дила"}, Case{std::nullopt, "поле целиком"}}) {
        Rig rig(RigSetup{}, [&](const std::shared_ptr<FakeWorld>& w) { return std::make_shared<AxPlatform>(w, c.ax); });
        rig.world->field = "поле целиком";
        ASSERT_EQ(rig.enter(), Verdict::swallow);
        rig.flow->drain();
        ASSERT_EQ(rig.records.size(), 1u);
        EXPECT_EQ(rig.records[0].before, c.before);
        EXPECT_EQ(rig.world->field, FakeWorld::upper(c.before)) << "the whole field is replaced";
        EXPECT_TRUE(rig.clipRestored());
    }
    for (const std::string blank : {"", " \n"}) {
        Rig rig(RigSetup{}, [&](const std::shared_ptr<FakeWorld>& w) { return std::make_shared<AxPlatform>(w, blank); });
        rig.world->field = blank;
        const double t0 = rig.world->clock;
        ASSERT_EQ(rig.enter(), Verdict::swallow);
        rig.flow->drain();
        EXPECT_EQ(rig.world->sent, std::vector<std::string>{blank});
        EXPECT_EQ(rig.world->clock, t0) << "no copy waited for";
        EXPECT_EQ(rig.world->pbCount, 0) << "the clipboard is not touched";
        EXPECT_EQ(rig.world->llmCalls, 0);
    }
}

}  // namespace
