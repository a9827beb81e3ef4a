/*
 * Pins the word diff at its three levels: diffTokenize cuts text into tokens that carry the
 * whitespace after them, diffWords describes two texts as same, del and add operations on tokens,
 * and diffRuns gives the result as merged pieces of text. Expected values are mostly tables, with
 * operations built by the small helpers below. The size test guards the switch from word-by-word
 * comparison to a coarse fallback.
 */
#include <gtest/gtest.h>

#include "WordDiff.h"

using namespace zanifa;

namespace {

// The gap is the whitespace that follows the token; an empty one means the token touches the next
// or ends the text.
DiffOp same(const std::string& t, const std::string& gap = "") { return {DiffKind::same, {t, gap}}; }
DiffOp del(const std::string& t, const std::string& gap = "") { return {DiffKind::del, {t, gap}}; }
DiffOp add(const std::string& t, const std::string& gap = "") { return {DiffKind::add, {t, gap}}; }

std::string joined(const std::vector<DiffToken>& tokens) {
    std::string s;
    for (const auto& t : tokens) s += t.text + t.gap;
    return s;
}

struct TokenizeCase {
    std::string text;
    std::vector<DiffToken> tokens;
};

TEST(WordDiffTest, TokenizeSplitsWordsPunctuationAndKeepsGaps) {
    // Whitespace before the first token is dropped and later whitespace is kept byte for byte,
    // including U+00A0 and a CR LF pair. Apostrophes, hyphens and underscores inside a word do not
    // split it, while marks such as the comma, plus and ellipsis become tokens of their own.
    const TokenizeCase cases[] = {
        {"Hi,  there!", {{"Hi", ""}, {",", "  "}, {"there", ""}, {"!", ""}}},
        {"", {}},
        {" \n\t", {}},
        {"  lead", {{"lead", ""}}},
        {"don't  it’s well-known snake_case 42nd", {{"don't", "  "}, {"it’s", " "}, {"well-known", " "}, {"snake_case", " "}, {"42nd", ""}}},
        {"a\r\nb\u00a0c\u2003", {{"a", "\r\n"}, {"b", "\u00a0"}, {"c", "\u2003"}}},
        {"привет, мир", {{"привет", ""}, {",", " "}, {"мир", ""}}},
        // A combining accent stays inside its word; an emoji sequence is one token.
        {"cafe\u0301 👍🏽ok", {{"cafe\u0301", " "}, {"👍🏽", ""}, {"ok", ""}}},
        {"x+y=z…", {{"x", ""}, {"+", ""}, {"y", ""}, {"=", ""}, {"z", ""}, {"…", ""}}},
        {"٣ 漢字", {{"٣", " "}, {"漢字", ""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diffTokenize(c.text), c.tokens) << "text: '" << c.text << "'";
    }
}

TEST(WordDiffTest, TokensGiveBackTheTextWithoutLeadingWhitespace) {
    for (std::string text : {"  Hello,\tworld!\n\nНовая строка — тут ", "\n\na  b", "x"}) {
        // Leading whitespace has no token before it to belong to, so the joined tokens cannot give
        // it back.
        std::string expected = text.substr(text.find_first_not_of(" \t\n"));
        EXPECT_EQ(joined(diffTokenize(text)), expected);
    }
}

struct DiffCase {
    const char* name;
    std::string before;
    std::string after;
    std::vector<DiffOp> ops;
};

TEST(WordDiffTest, DiffWordsEdgeCases) {
    // A kept word takes its gap from the text after, so in "привет как" the first word's gap
    // becomes empty once the comma is added. Between two kept words deletions come before
    // additions. For "a b" against "b a" either letter could be kept; a is deleted first, so b
    // stays.
    const DiffCase cases[] = {
        {"identical", "a b, c", "a b, c", {same("a", " "), same("b"), same(",", " "), same("c")}},
        {"changed word", "привет дила", "привет дела", {same("привет", " "), del("дила"), add("дела")}},
        {"added comma", "привет как", "привет, как", {same("привет"), add(",", " "), same("как")}},
        {"empty before", "", "а", {add("а")}},
        {"empty after", "a b", "", {del("a", " "), del("b")}},
        {"both empty", " ", "", {}},
        {"deletions grouped first", "a b c", "x y z",
         {del("a", " "), del("b", " "), del("c"), add("x", " "), add("y", " "), add("z")}},
        {"same keeps the gap of the text after", "a  b", "a b\n", {same("a", " "), same("b", "\n")}},
        {"ties favour deletion", "a b", "b a", {del("a", " "), same("b", " "), add("a")}},
        {"changes between sames regrouped", "k a x b k", "k y a z k",
         {same("k", " "), add("y", " "), same("a", " "), del("x", " "), del("b", " "), add("z", " "), same("k")}},
        {"a changed letter re-adds the word", "Hello", "hello", {del("Hello"), add("hello")}},
        {"leading whitespace ignored", "\n\n  a", "  a", {same("a")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diffWords(c.before, c.after), c.ops) << c.name;
    }
}

std::string words(size_t count, const std::string& prefix) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += prefix + std::to_string(i) + " ";
    return s;
}

TEST(WordDiffTest, LargeInputsFallBackAboveFourMillionCells) {
    // 2001 × 2000 cells exceed the bound: everything deleted, then everything added, even
    // though most words are shared.
    auto over = diffWords(words(2001, "w"), words(2000, "w"));
    // 2001 * 2000 is 4,002,000 cells, just over the bound; 2001 deletions and 2000 additions make
    // 4001 operations.
    ASSERT_EQ(over.size(), 4001u);
    for (size_t i = 0; i < 2001; ++i) ASSERT_EQ(over[i].kind, DiffKind::del) << i;
    for (size_t i = 2001; i < 4001; ++i) ASSERT_EQ(over[i].kind, DiffKind::add) << i;
    EXPECT_EQ(over[2001].token.text, "w0");

    // 2000 × 2000 is exactly the bound and still compared word by word.
    std::string after = words(2000, "w");
    after.replace(after.find("w1000 "), 6, "CHANGED ");
    auto full = diffWords(words(2000, "w"), after);
    // 1999 kept words plus one deletion and one addition. The pair sits at 1000 and 1001 because
    // w0 to w999 come before it.
    ASSERT_EQ(full.size(), 2001u);
    size_t sames = 0;
    for (const auto& op : full) sames += op.kind == DiffKind::same;
    EXPECT_EQ(sames, 1999u);
    EXPECT_EQ(full[1000], del("w1000", " "));
    EXPECT_EQ(full[1001], add("CHANGED", " "));
}

struct RunsCase {
    const char* name;
    std::string before;
    std::string after;
    std::vector<DiffRun> runs;
};

TEST(WordDiffTest, RunsFollowTheGapRule) {
    // Spaces beside a change go into plain runs, not into the changed run. A deleted word with no
    // gap of its own still gets one space when something follows: "two" ends its text, yet a space
    // separates it from "three". For "a b!" against "a!" a space also goes before b, and the one
    // after it merges with the kept mark into " !".
    const RunsCase cases[] = {
        {"identical is one plain run", "  Hello, world!\n", "Hello, world!\n",
         {{"Hello, world!", DiffKind::same}}},
        {"a deleted word at the end of the text before still gets one space", "one two", "one three",
         {{"one ", DiffKind::same}, {"two", DiffKind::del}, {" ", DiffKind::same}, {"three", DiffKind::add}}},
        {"a deleted last word gets no trailing space, and does not touch the word before", "one two", "one",
         {{"one ", DiffKind::same}, {"two", DiffKind::del}}},
        {"a deleted word before punctuation gets one space", "a b!", "a!",
         {{"a ", DiffKind::same}, {"b", DiffKind::del}, {" !", DiffKind::same}}},
        {"an added word after a kept one", "one", "one two",
         {{"one ", DiffKind::same}, {"two", DiffKind::add}}},
        {"replacement", "привет дила", "привет дела",
         {{"привет ", DiffKind::same}, {"дила", DiffKind::del}, {" ", DiffKind::same}, {"дела", DiffKind::add}}},
        {"gaps of changes are plain", "a b c", "x",
         {{"a", DiffKind::del}, {" ", DiffKind::same}, {"b", DiffKind::del}, {" ", DiffKind::same},
          {"c", DiffKind::del}, {" ", DiffKind::same}, {"x", DiffKind::add}}},
        {"added punctuation", "привет как", "привет, как",
         {{"привет", DiffKind::same}, {",", DiffKind::add}, {" как", DiffKind::same}}},
        {"nothing", "", "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diffRuns(c.before, c.after), c.runs) << c.name;
    }
}

TEST(WordDiffTest, ColoursByAppearance) {
    // pick(true) gives the lighter shade of each pair, with components on a 0 to 1 scale.
    EXPECT_EQ(diffRed.pick(false), (RGB{0.78, 0.14, 0.14}));
    EXPECT_EQ(diffRed.pick(true), (RGB{1.0, 0.55, 0.50}));
    EXPECT_EQ(diffGreen.pick(false), (RGB{0.08, 0.48, 0.20}));
    EXPECT_EQ(diffGreen.pick(true), (RGB{0.45, 0.90, 0.55}));
}

}  // namespace
