/*
 * Pins down the Unicode helpers: splitting into grapheme clusters, UTF-8 and UTF-16 conversion,
 * character classes, lowercasing and use from several threads. Two kinds of units appear side by
 * side: graphemes returns UTF-8 strings, while clusterBoundaries returns offsets in UTF-16 units.
 * Broken input does not fail in either encoding; it turns into U+FFFD and is then treated as an
 * ordinary character.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Unicode.h"

using namespace zanifa;

TEST(Unicode, GraphemesAreUtf8Clusters) {
    using List = std::vector<std::string>;
    EXPECT_EQ(Unicode::graphemes(""), List{});
    EXPECT_EQ(Unicode::graphemes("a👍🏽e\u0301\r\nж🇷🇺"), (List{"a", "👍🏽", "e\u0301", "\r\n", "ж", "🇷🇺"}));
    // The stray byte and the cut-off sequence become one replacement character each and are not
    // merged into a single cluster.
    EXPECT_EQ(Unicode::graphemes("x\xff\xc3"), (List{"x", "\uFFFD", "\uFFFD"}));
}

TEST(Unicode, ConversionsReplaceBrokenInput) {
    EXPECT_EQ(Unicode::toUtf16("жa🙂"), u"жa🙂");
    EXPECT_EQ(Unicode::toUtf8(u"жa🙂"), "жa🙂");
    EXPECT_EQ(Unicode::toUtf16("a\x80z"), u"a\uFFFDz");
    // The string is built from separate units to put a lone surrogate between two letters. It has
    // no UTF-8 form, so U+FFFD takes its place and both neighbours survive.
    EXPECT_EQ(Unicode::toUtf8(std::u16string{u'a', char16_t(0xD800), u'z'}), "a\uFFFDz");
    EXPECT_EQ(Unicode::toUtf8(std::u16string{char16_t(0xDC00)}), "\uFFFD");
    EXPECT_EQ(Unicode::toUtf16(""), u"");
}

TEST(Unicode, BoundariesInUtf16Units) {
    EXPECT_EQ(Unicode::clusterBoundaries(u""), std::vector<size_t>{0});
    // The list holds both ends of the text, so n clusters give n + 1 offsets, and empty text gives
    // just 0. The thumb and its skin tone are two surrogate pairs, four units, so the boundaries
    // run from 1 to 5.
    EXPECT_EQ(Unicode::clusterBoundaries(u"a👍🏽b"), (std::vector<size_t>{0, 1, 5, 6}));
}

TEST(Unicode, ClassesJudgeTheBase) {
    struct Case { std::string cluster; bool space, letter, number; };
    // The first code point of a cluster decides its class: "e" with an accent is a letter, an
    // accent alone is nothing. Numbers go beyond the digits 0 to 9 and include fractions and
    // Arabic-Indic digits. Empty and invalid clusters belong to no class.
    for (const auto& c : {
             Case{" ", true, false, false},
             Case{"\u00A0", true, false, false},
             Case{"\r\n", true, false, false},
             Case{"\u200B", false, false, false},
             Case{"ж", false, true, false},
             Case{"e\u0301", false, true, false},
             Case{"\u0301", false, false, false},
             Case{"7", false, false, true},
             Case{"½", false, false, true},
             Case{"٣", false, false, true},
             Case{"🙂", false, false, false},
             Case{"—", false, false, false},
             Case{"\xff", false, false, false},
             Case{"", false, false, false},
         }) {
        EXPECT_EQ(Unicode::isWhitespace(c.cluster), c.space) << c.cluster;
        EXPECT_EQ(Unicode::isLetter(c.cluster), c.letter) << c.cluster;
        EXPECT_EQ(Unicode::isNumber(c.cluster), c.number) << c.cluster;
        EXPECT_EQ(Unicode::isLetterOrNumber(c.cluster), c.letter || c.number) << c.cluster;
    }
    EXPECT_EQ(Unicode::baseOf(std::string_view("\xff")), U'\uFFFD');
    // Only the first code point is decoded, and the "x" behind it is ignored.
    EXPECT_EQ(Unicode::baseOf(std::string_view("🙂x")), U'🙂');
}

TEST(Unicode, ToLower) {
    EXPECT_EQ(Unicode::toLower(u"HTTPS://ПРИМЕР.РФ"), u"https://пример.рф");
    // One unit becomes two, so offsets found in lowercased text cannot simply be applied to the
    // original.
    EXPECT_EQ(Unicode::toLower(u"İ"), u"i\u0307");  // grows in length
    EXPECT_EQ(Unicode::toLower(u""), u"");
}

TEST(Unicode, ThreadsSegmentIndependently) {
    const std::u16string a = u"a👍🏽b";
    // Its boundaries differ from those of `a`: the letter with two accents ends at 3, "x" at 4, CR
    // LF at 6 and "y" at 7. Segmentation state shared between threads could therefore show up as a
    // wrong list.
    const std::u16string b = u"e\u0301\u0301x\r\ny";
    const std::vector<size_t> wantA{0, 1, 5, 6};
    const std::vector<size_t> wantB{0, 3, 4, 6, 7};
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Adding t makes neighbouring threads start on different strings, and each thread
                // switches strings on every pass. A thread counts errors only in its own slot, so
                // the vector needs no lock, and it is read after all have been joined.
                bool first = (i + t) % 2 == 0;
                if (Unicode::clusterBoundaries(first ? a : b) != (first ? wantA : wantB)) ++wrong[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}
