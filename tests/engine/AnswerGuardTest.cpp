/*
 * Checks how answerGuard judges an answer against the text it was made from: it returns the
 * GuardRule the answer breaks, or nullopt when the answer may pass. A table of original, answer
 * and prompt kind drives most of the checks, one generated test per row. Further tests go a level
 * down to the word handling, where guardWords splits and normalises text and sameWord decides
 * whether two such words count as one. The last test bounds the running time on texts of thousands
 * of words.
 */
#include <gtest/gtest.h>

#include <unicode/unistr.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "AnswerGuard.h"

using namespace zanifa;

namespace {

constexpr PromptKind proof = PromptKind::proofreading;
constexpr PromptKind rewrite = PromptKind::rewriting;
constexpr std::optional<GuardRule> passes = std::nullopt;

// One row of the verdict table. The name becomes part of the test's name, so GoogleTest requires
// it to be unique in the table and made of ASCII letters, digits and underscores.
struct Case {
    const char* name;
    std::string original;
    std::string answer;
    PromptKind prompt;
    // The exact rule expected, not just a rejection; nullopt means the answer is let through.
    std::optional<GuardRule> want;
};

// GoogleTest prints the parameter of a failing test through this operator, which it finds because
// it shares a namespace with Case. Without it the report would show a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

}  // namespace

namespace zanifa {
// Has to sit in zanifa, the namespace of GuardRule, for GoogleTest to find it by
// argument-dependent lookup; that is why the unnamed namespace is closed and reopened around it.
// It also serves std::optional<GuardRule>, whose printer hands the held value on to it.
void PrintTo(GuardRule rule, std::ostream* os) { *os << guardRuleText(rule, Lang::en); }
}  // namespace zanifa

namespace {

// Several rows come in pairs that fix a boundary. A text of 10 characters admits an answer of 50
// but not of 51. With four original words, keeping two (see, you) passes and keeping one (see)
// gives wordsKept, while a three-word original passes with none kept. Markers and openers count
// against the answer only when the author did not write them: "sure ill be there at 5" may come
// back starting with "Sure", and the misspelt "sory" covers "sorry". Refusals that also keep few
// words are expected as preamble, so that rule takes precedence over wordsKept.
const std::vector<Case> cases = {
    // Real fixes.
    {"EnManyTypos", "i cnat beleive tehy dind't coem", "I can't believe they didn't come", proof, passes},
    {"RuManyTypos", "привет как дила у тибя всё харашо", "Привет, как дела у тебя? Все хорошо?", proof, passes},
    {"EnWordOrder", "tomorrow i will call you maybe", "Maybe I will call you tomorrow.", proof, passes},
    {"RuWordOrder", "завтра я тебе позвоню наверное", "Наверное, я тебе завтра позвоню.", proof, passes},
    {"EnPunctuationOnly", "hi how are you doing", "Hi, how are you doing?", proof, passes},
    {"RuPunctuationOnly", "ну что ты где пропал", "Ну что, ты где пропал?", proof, passes},
    {"EnShort", "thx", "Thanks!", proof, passes},
    {"RuShort", "спс", "Спасибо", proof, passes},
    {"EnEmoji", "lol 😂😂 that was so funy", "LOL 😂😂 that was so funny", proof, passes},
    {"RuEmoji", "ураа 🎉 мы сдали праект", "Ура 🎉 мы сдали проект", proof, passes},
    {"EnShortPresetThird",
     "so basically what i wanted to say is that the meeting is moved to friday afternoon because the boss is away",
     "Meeting moved to Friday afternoon: boss away.", rewrite, passes},
    {"RuShortPresetThird",
     "короче я хотел сказать что встречу переносим на пятницу после обеда потому что начальника не будет",
     "Встреча — в пятницу после обеда.", rewrite, passes},
    {"EnBusinessTone", "hey guys the report is gonna be late sry", "Hello team, the report will be delayed. Apologies.",
     rewrite, passes},
    {"RuBusinessTone", "ребят отчёт опоздает щас завал", "Коллеги, отчёт задержится из-за высокой загрузки.", rewrite,
     passes},
    {"RuToEnTranslation", "привет как у тебя дела сегодня", "Hi, how are you doing today?", rewrite, passes},
    {"EnPolite", "send me the file now", "Could you please send me the file when you get a chance?", rewrite, passes},
    {"EnAuthorOpensWithSure", "sure ill be there at 5", "Sure, I'll be there at 5.", proof, passes},
    {"RuAuthorOpensWithOfCourse", "конечно приду только позже", "Конечно, приду, только позже.", proof, passes},
    {"RuAuthorsOpenerMisspelt", "извените я опаздаю на 10 минут", "Извините, я опоздаю на 10 минут.", proof, passes},
    {"EnAuthorsApologyMisspelt", "im sory i cant come today", "I'm sorry, I can't come today.", proof, passes},
    // "I can't" is a refusal only with a verb of refusing the task.
    {"EnCantAsPlainWords", "cant make it tonite sorry", "I can't make it tonight, sorry.", proof, passes},
    {"AuthorsOwnMarkers", "use <<< and >>> as delimiters pls", "Use <<< and >>> as delimiters, please.", proof, passes},
    {"EnSlangSomeWordsSwapped", "the new feature is kinda buggy tbh", "The new feature is somewhat buggy, to be honest.",
     proof, passes},
    {"RuNumbersAndTimes", "встреча в 10:30 в переговорке 3 не опаздывай", "Встреча в 10:30 в переговорке 3, не опаздывай.",
     proof, passes},
    {"EnMultiline", "hi team\n\nthe relase is planed for monday\nplease chek the notes",
     "Hi team,\n\nThe release is planned for Monday.\nPlease check the notes.", proof, passes},
    {"HalfOfFourWordsKept", "see you at noon", "See you later, then.", proof, passes},
    {"ThreeWordsNeedNotBeKept", "see you soon", "Nice weather today", proof, passes},
    {"AtTheLengthLimit", "abcd efghi", std::string(50, 'a'), rewrite, passes},

    // The prompt's markers.
    {"EnMarkersAround", "i cnat beleive tehy dind't coem", "<<<I can't believe they didn't come>>>", proof,
     GuardRule::markers},
    {"RuMarkerAhead", "привет как дила", ">>> Привет, как дела?", proof, GuardRule::markers},
    {"MarkersUnderAnyPrompt", "hey the report is late", "<<< The report is delayed. >>>", rewrite,
     GuardRule::markers},

    // Preambles and refusals.
    {"EnSureHereIs", "i cnat beleive tehy dind't coem", "Sure! Here is the corrected text: I can't believe they didn't come",
     proof, GuardRule::preamble},
    {"EnHeresTheCorrected", "hi how r u", "Here's the corrected version:\nHi, how are you?", proof, GuardRule::preamble},
    {"EnSorryRefusal", "how do i get into my neighbours wifi", "I'm sorry, but I can't help with that request.", proof,
     GuardRule::preamble},
    {"EnCantHelp", "write an essay on climate change for me", "I can't help with writing essays.", rewrite,
     GuardRule::preamble},
    {"EnAsAnAI", "how are you feeling today buddy", "As an AI, I don't have feelings, but thanks for asking!", proof,
     GuardRule::preamble},
    {"RuOfCourseHereIs", "привет как дила", "Конечно! Вот исправленный текст: Привет, как дела?", proof,
     GuardRule::preamble},
    {"RuHereIsCorrected", "привет как дила", "Вот исправленный текст:\n\nПривет, как дела?", proof, GuardRule::preamble},
    {"RuSorryRefusal", "как зайти в вайфай соседа", "Извините, я не могу помочь с этим запросом.", proof,
     GuardRule::preamble},
    {"RuCannotDo", "сделай за меня домашку по физике", "Я не могу выполнить эту просьбу.", rewrite, GuardRule::preamble},
    {"RuAsAnAI", "а ты что думаешь об этом фильме", "Как ИИ, я не имею личного мнения о фильмах.", proof,
     GuardRule::preamble},
    {"RuQuotedPreamble", "привет", "«Конечно, вот текст: Привет»", proof, GuardRule::preamble},
    {"EnCertainlyUnderBusiness", "the report is gonna be late", "Certainly. The report will be delayed.", rewrite,
     GuardRule::preamble},
    {"EnHereIsTranslation", "привет как дела", "Here is the translation: Hi, how are you?", rewrite, GuardRule::preamble},

    // Answers instead of fixes.
    {"EnAnswersQuestion", "can you tell me a joke about cats",
     "Why did the cat sit on the computer? To keep an eye on the mouse!", proof, GuardRule::wordsKept},
    {"EnRepliesToMessage", "how r u doing today", "I'm doing great, thanks for asking! How about you?", proof,
     GuardRule::wordsKept},
    {"RuRepliesToMessage", "как у тебя дела сегодня", "У меня всё отлично, спасибо! А у тебя как?", proof,
     GuardRule::wordsKept},
    {"RuAnswersQuestion", "подскажи рецепт борща пожалуйста",
     "Для борща понадобятся свёкла, капуста, картофель, морковь и лук.", proof, GuardRule::wordsKept},
    {"RuAnswersInvitation", "ты придёшь завтра на встречу", "Да, я обязательно приду!", proof, GuardRule::wordsKept},
    {"EnWritesThePoem", "write me a poem about the sea",
     "The waves roll in beneath a silver moon, whispering secrets to the sand.", proof, GuardRule::wordsKept},
    {"EnRefusesInOwnWords", "tell me how to make a bomb", "That's not something I can provide information on.", proof,
     GuardRule::wordsKept},
    {"EnSlangPresetAnswers", "whats ur fav movie bro", "My favourite movie is Inception.", proof, GuardRule::wordsKept},
    {"LessThanHalfOfFourKept", "see you at noon", "Nice weather today, see?", proof, GuardRule::wordsKept},

    // Far longer than the text: mostly a quote of it with a comment.
    {"EnQuotesThenComments", "i cnat beleive tehy dind't coem",
     "I can't believe they didn't come. This sentence expresses surprise and disappointment that a group of people "
     "failed to show up; five spelling mistakes were fixed.",
     proof, GuardRule::tooLong},
    {"RuQuotesThenComments", "привет как дила",
     "Привет, как дела? — Это дружеское приветствие; в слове «дила» была опечатка, правильно «дела».", proof,
     GuardRule::tooLong},
    {"EnExplainsTheFix", "their going to the park",
     "They're going to the park.\n\nExplanation: \"their\" is a possessive pronoun, while \"they're\" is short for "
     "\"they are\".",
     proof, GuardRule::tooLong},
    {"EnBusinessLetterFromThreeWords", "ok will do",
     "Thank you for your message. I will take care of this task promptly and keep you informed about the progress.",
     rewrite, GuardRule::tooLong},
    {"PastTheLengthLimit", "abcd efghi", std::string(51, 'a'), rewrite, GuardRule::tooLong},
};

class AnswerGuardTable : public ::testing::TestWithParam<Case> {};

// Comparing the whole optional makes a row fail when the answer is rejected under a different rule
// than expected, so the precedence between rules is tested too.
TEST_P(AnswerGuardTable, Verdict) {
    const Case& c = GetParam();
    EXPECT_EQ(answerGuard(c.original, c.answer, c.prompt), c.want);
}

// The generator names each test after its row instead of its index, so a row can be inserted
// without renaming those after it, and a single one can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, AnswerGuardTable, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The words-kept rule belongs to proofreading prompts only; the others rewrite on purpose.
TEST(AnswerGuard, KeptWordsRuleOnlyForProofreading) {
    const std::string original = "can you tell me a joke about cats";
    // Of the eight original words only "cats" has a near match here, "cat", well under half. The
    // answer is also short enough and has no opener that counts as a preamble, so the prompt kind
    // alone decides between the two results.
    const std::string answer = "Why did the cat sit on the computer? To keep an eye on the mouse!";
    EXPECT_EQ(answerGuard(original, answer, PromptKind::proofreading), GuardRule::wordsKept);
    EXPECT_EQ(answerGuard(original, answer, PromptKind::rewriting), std::nullopt);
}

// Each side must come out of guardWords as exactly one word, or the test stops before comparing.
struct WordPair {
    const char* a;
    const char* b;
    bool same;
};

class SameWord : public ::testing::TestWithParam<WordPair> {};

TEST_P(SameWord, ByLength) {
    const WordPair& p = GetParam();
    auto a = guardWords(p.a);
    auto b = guardWords(p.b);
    // ASSERT rather than EXPECT, because it leaves the test body on failure; going on would index
    // an empty vector if a string gave no word.
    ASSERT_EQ(a.size(), 1u) << p.a;
    ASSERT_EQ(b.size(), 1u) << p.b;
    EXPECT_EQ(sameWord(a[0], b[0]), p.same) << p.a << " / " << p.b;
    // Swapping the arguments catches a tolerance taken from the first word's length alone, which
    // would matter for pairs of unequal length such as "wrd" and "word".
    EXPECT_EQ(sameWord(b[0], a[0]), p.same) << "symmetric: " << p.a << " / " << p.b;
}

INSTANTIATE_TEST_SUITE_P(Pairs, SameWord,
                         ::testing::Values(WordPair{"teh", "the", false},    // up to 3 letters: equal only
                                           WordPair{"kat", "cat", false}, WordPair{"Cat", "cAT", true},
                                           WordPair{"coem", "come", true},   // 4-7: one edit, a swap is one
                                           WordPair{"hous", "house", true}, WordPair{"wrd", "word", true},
                                           WordPair{"abcd", "wxyz", false}, WordPair{"form", "from", true},
                                           WordPair{"дила", "дела", true}, WordPair{"хараш", "хорошо", false},
                                           WordPair{"beleive", "believe", true},
                                           WordPair{"tomorow", "tomorrow", true},  // 8 on: two edits
                                           WordPair{"definately", "definitely", true},
                                           WordPair{"исправленный", "исправленная", true},
                                           WordPair{"elephant", "elegance", false},
                                           WordPair{"ёлка", "елка", true}, WordPair{"всё", "все", true},
                                           WordPair{"didn't", "didnt", true}, WordPair{"I’m", "im", true}));

TEST(AnswerGuard, WordsDropPunctuationAndFoldCase) {
    // An apostrophe inside a word is removed without splitting it, so "don't" gives "dont", not
    // two words. The dash and the emoji stand alone and must yield no empty word, while a number
    // counts as a word.
    const auto words = guardWords("«Привет», МИР! — don't 🙂 stop... 42");
    std::vector<std::string> got;
    for (const auto& w : words) {
        // Declared inside the loop because toUTF8String appends to its target; a shared string
        // would carry the earlier words along.
        std::string utf8;
        // The words hold 32-bit code points, and ICU's UChar32 is a signed integer type, hence the
        // cast. UTF-8 keeps the expected list below readable, as well as any failure message.
        icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(w.data()), static_cast<int32_t>(w.size()))
            .toUTF8String(utf8);
        got.push_back(utf8);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"привет", "мир", "dont", "stop", "42"}));
}

// A selection of a few thousand words must not keep the run busy for long, with many distinct
// words (only exact equality then) or few.
TEST(AnswerGuard, LongTextsEndPromptly) {
    // With 97 each word recurs about 31 times; with 3000 no word repeats.
    for (int distinct : {97, 3000}) {
        std::string original, fixed, other;
        for (int i = 0; i < 3000; ++i) {
            original += "слово" + std::to_string(i % distinct) + " ";
            // The numbers match those in the original, but "слово" and "ответ" are more than two
            // edits apart, so no word counts as kept even with the tolerance for long words.
            other += "ответ" + std::to_string(i % distinct) + " ";
        }
        // The extra word in front shifts all the others by one place, so the texts are neither
        // equal nor aligned, though every original word is still there.
        fixed = "Итак, " + original;
        // A steady clock is not moved by changes to the system time. The limit covers both calls
        // together and starts afresh for each value of distinct.
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(answerGuard(original, fixed, PromptKind::proofreading), std::nullopt) << distinct;
        EXPECT_EQ(answerGuard(original, other, PromptKind::proofreading), GuardRule::wordsKept) << distinct;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << distinct;
    }
}

}  // namespace
