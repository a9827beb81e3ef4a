/*
 * Covers the text rules that decide whether a message is skipped and that tidy an answer. The
 * small helpers are checked first, namely character and word counts, trimming, blankness and the
 * single-link test, then autoSkipReason and cleanAnswer, whose expected results follow the same
 * notions of character, word and link. Lengths are in user-perceived characters, not bytes, and
 * broken UTF-8 is replaced by U+FFFD instead of being rejected. The functions take their input as
 * arguments, so the tests need no setup or particular order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TextRules.h"

using namespace zanifa;

namespace {

// The reasons are compared word for word, so a change of wording has to be made here too. In
// English they say "short or a command", "only emoji or signs" and "a single link".
const std::string kShort = "коротко или команда";
const std::string kNoWords = "только эмодзи или знаки";
const std::string kLink = "одна ссылка";

// Repeats whole strings, so a multi-byte character stays intact; `times` counts pieces, not bytes.
std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(TextRules, GraphemeCountCountsUserPerceivedCharacters) {
    struct Case { std::string text; int64_t want; };
    // The rows set clusters against code points and bytes: the family is three emoji held together
    // by joiners yet counts as 1, and CR LF counts as 1 too. Invalid input still counts, so
    // "\xff\xfe" gives 2.
    for (const auto& c : {
             Case{"", 0},
             Case{"abc", 3},
             Case{"при", 3},
             Case{"👍🏽", 1},                    // skin-tone modifier
             Case{"🇷🇺", 1},                     // flag
             Case{"👨‍👩‍👧", 1},                     // ZWJ family
             Case{"e\u0301", 1},                // combining acute
             Case{"\r\n", 1},
             Case{"\u0301\u0301\u0301", 1},     // marks only: one character
             Case{"\xff\xfe", 2},               // invalid bytes, one U+FFFD each
             Case{"a\xc3", 2},                  // truncated sequence
         }) {
        EXPECT_EQ(graphemeCount(c.text), c.want) << c.text;
    }
}

TEST(TextRules, TrimmingUsesUnicodeWhitespace) {
    struct Case { std::string text; std::string both; std::string trailing; };
    // trim works on both ends and trimTrailing only on the right, so leading blanks survive in the
    // third column. Both return repaired text: the lone byte \xff comes back as U+FFFD, three
    // bytes in UTF-8, so a result can be longer than its input.
    for (const auto& c : {
             Case{"", "", ""},
             Case{"   ", "", ""},
             Case{" \t a b \n", "a b", " \t a b"},
             Case{"  lead", "lead", "  lead"},
             Case{"x \t\n\r\n", "x", "x"},
             Case{"\u00A0x\u3000\u2028", "x", "\u00A0x"},  // no-break, ideographic space, line separator
             Case{"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not White_Space
             Case{"a\xff ", "a\uFFFD", "a\uFFFD"},
         }) {
        EXPECT_EQ(trim(c.text), c.both) << c.text;
        EXPECT_EQ(trimTrailing(c.text), c.trailing) << c.text;
    }
}

TEST(TextRules, IsBlank) {
    // A missing text and an empty one are different values but equally blank. Zero-width space
    // does not count as blank, in line with the trimming rules above.
    EXPECT_TRUE(isBlank(std::nullopt));
    EXPECT_TRUE(isBlank(std::string()));
    EXPECT_TRUE(isBlank(std::string(" \n\t\u00A0\r\n")));
    EXPECT_FALSE(isBlank(std::string("a")));
    EXPECT_FALSE(isBlank(std::string(" . ")));
    EXPECT_FALSE(isBlank(std::string("\u200B")));
}

TEST(TextRules, CountWords) {
    struct Case { std::string text; int64_t want; };
    // Whitespace splits the text, and a piece counts if it holds a letter or a number. In the
    // first row there are six pieces, but the dash and the emoji do not count, which leaves 4.
    // Punctuation attached to a word does no harm: "в," is 1.
    for (const auto& c : {
             Case{"а б — 🙂 в, г", 4},
             Case{"  ", 0},
             Case{"🙂🙂", 0},
             Case{"", 0},
             Case{"в,", 1},
             Case{"one\ttwo\nthree\r\nfour", 4},
             Case{"a\u00A0b\u2003c", 3},   // no-break and em spaces separate words
             Case{"- — … !!! ?", 0},
             Case{"42 ½ Ⅻ", 3},           // numbers count as words
             Case{"e\u0301 \u0301\u0301", 1},  // a mark without a letter base is no word
             Case{"x\xff \xff\xff", 1},
             Case{"🙂a", 1},
         }) {
        EXPECT_EQ(countWords(c.text), c.want) << c.text;
    }
}

TEST(TextRules, IsSingleURL) {
    struct Case { std::string text; bool want; };
    // Surrounding whitespace is ignored, then the first link must cover everything that remains.
    // "example.com," fails because the link ends before the comma, and two links fail because the
    // first ends at the space.
    for (const auto& c : {
             Case{"https://example.com/path?q=1", true},
             Case{"  www.example.com \n", true},
             Case{"HTTPS://EXAMPLE.COM", true},
             Case{"example.com/path?q=1", true},
             Case{"пример.рф", true},
             Case{"", false},
             Case{"   ", false},
             Case{"hello", false},
             Case{"user@example.com", false},
             Case{"see example.com", false},
             Case{"https://a.com https://b.com", false},
             Case{"example.com,", false},  // the link does not cover the whole text
             Case{"file.txt", false},
         }) {
        EXPECT_EQ(isSingleURL(c.text), c.want) << c.text;
    }
}

TEST(TextRules, AutoSkipReason) {
    struct Case { std::string text; int64_t minWords; std::optional<std::string> want; };
    // When several reasons apply, the order shows. Under three characters or a leading slash comes
    // first, so two thumbs are "short" and not "only emoji". Then come texts without words, then a
    // lone link, and last the minimum: "example.com" with a minimum of 9 is reported as a link,
    // not as too few words. Length and slash are judged after trimming, so "   \n" is short
    // although it has four characters. The literal "\xff" "ab" is split because the hex escape
    // would otherwise swallow the letters.
    for (const auto& c : {
             Case{"", 1, kShort},
             Case{"   \n", 1, kShort},
             Case{"ок", 1, kShort},
             Case{"/start something", 1, kShort},
             Case{"  /x y z", 1, kShort},
             Case{"👍🏽👍🏽", 1, kShort},     // two characters although eight UTF-16 units
             Case{"a\u0301b\u0301", 1, kShort},
             Case{repeat("\u0301", 100000), 1, kShort},
             Case{"🙂🙂🙂", 1, kNoWords},
             Case{"🙂 🙂 🙂 🙂 🙂", 1, kNoWords},
             Case{"!!!", 1, kNoWords},
             Case{"\xff\xff\xff", 1, kNoWords},
             Case{"https://example.com/path?q=1", 1, kLink},
             Case{"www.example.com", 1, kLink},
             Case{"example.com", 9, kLink},  // a link is skipped whatever the minimum
             Case{"Смотри https://example.com тут", 1, std::nullopt},
             Case{"абв", 1, std::nullopt},
             Case{"\xff" "ab", 1, std::nullopt},
             Case{"привет как дила", 4, std::string("слов 3 < 4")},
             Case{"привет ... 🙂 как !!! дила", 4, std::string("слов 3 < 4")},
             Case{"привет как дела друг", 4, std::nullopt},
             Case{"one two", 0, std::nullopt},
         }) {
        EXPECT_EQ(autoSkipReason(c.text, c.minWords), c.want) << c.text << " / " << c.minWords;
    }
}

TEST(TextRules, LongTextsGetAnAnswer) {
    // Each piece is five letters and a space, so 16667 pieces give 16667 words and 16667 × 6 =
    // 100002 characters, the last space included.
    std::string words = repeat("слово ", 16667);  // about 100 000 characters
    EXPECT_EQ(autoSkipReason(words, 1), std::nullopt);
    EXPECT_EQ(autoSkipReason(words, 20000), std::string("слов 16667 < 20000"));
    EXPECT_EQ(graphemeCount(words), 100002);

    // Single tokens without a space are the hard case for word, character and link scanning, since
    // nothing splits the work. The repeated "a." and "a+" look like the start of a host or an
    // address but never become a link, so no reason is returned.
    std::string oneToken = repeat("a", 100000);
    EXPECT_EQ(autoSkipReason(oneToken, 1), std::nullopt);
    EXPECT_EQ(autoSkipReason(repeat("a.", 50000), 1), std::nullopt);
    EXPECT_EQ(autoSkipReason(repeat("a+", 50000), 1), std::nullopt);
    EXPECT_EQ(autoSkipReason("https://example.com/" + oneToken, 1), kLink);
    EXPECT_EQ(autoSkipReason(repeat("🙂", 100000), 1), kNoWords);
    EXPECT_EQ(trim("  " + oneToken + "\n"), oneToken);
}

TEST(TextRules, CleanAnswer) {
    struct Case { std::string answer; std::string original; std::string want; };
    // The steps run in a fixed order: trim, take off one code fence, then one pair of quotes. So
    // quotes inside a fence go as well, while a fence inside quotes stays. Quotes are kept if the
    // original was quoted itself. The marks must form one matching pair: in "\"a\" и \"b\"" the
    // outer marks belong to two quotations, and removing them would leave broken text. A fence
    // needs three backticks at each end, so six give an empty answer and five are left alone. The
    // rest of the opening line is dropped as a language tag only if it is one word followed by a
    // line break.
    for (const auto& c : {
             Case{"«Привет, мир»", "привет мир", "Привет, мир"},
             Case{"\"Hello\"", "hello", "Hello"},
             Case{"  \"Hello\"\n", "hello", "Hello"},
             Case{"\"Hello\"", "\"Hello\"", "\"Hello\""},          // the author wrote the quotes
             Case{"\"Hello\"", "  \"hello\"  ", "\"Hello\""},
             Case{"“Да”", "да", "Да"},
             Case{"'ok'", "ok", "ok"},
             Case{"« Привет »", "x", "Привет"},
             Case{"\"a\" и \"b\"", "a и b", "\"a\" и \"b\""},      // two quotations side by side
             Case{"«Привет\"", "x", "«Привет\""},                  // marks of different pairs
             Case{"«»", "x", ""},
             Case{"\"", "x", "\""},
             Case{"«“'x'”»", "x", "“'x'”"},                        // only one pair comes off
             Case{"```\nПривет\nмир\n```", "что угодно", "Привет\nмир"},
             Case{"```text\nПривет\n```", "x", "Привет"},
             Case{"```\r\nx\r\n```", "x", "x"},
             Case{"```Привет мир```", "x", "Привет мир"},
             Case{"```hello world\nfoo\n```", "x", "hello world\nfoo"},  // a first line with a space stays
             Case{"``````", "x", ""},
             Case{"`````", "x", "`````"},
             Case{"```\n\"Hello\"\n```", "hello", "Hello"},        // one fence, then one pair
             Case{"\"```x```\"", "x", "```x```"},                  // a fence inside quotes stays
             Case{"Plain answer", "plain answer", "Plain answer"},
             Case{"", "x", ""},
             Case{"\xff\"", "x", "\uFFFD\""},
         }) {
        EXPECT_EQ(cleanAnswer(c.answer, c.original), c.want) << c.answer;
    }
}
