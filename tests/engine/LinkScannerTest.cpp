/*
 * Runs findFirstLink over a table of short texts, then over very long texts and over country-code
 * domains. A table row gives the text and the expected match as a location and length, or
 * std::nullopt where no link may be found. Positions count UTF-16 units, not characters or bytes,
 * so expected numbers have to be worked out on the char16_t string.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <optional>
#include <cctype>
#include <set>
#include <string>

#include "LinkScanner.h"

using namespace zanifa;

namespace {

struct LinkCase {
    const char* name;
    std::u16string text;
    std::optional<LinkMatch> want;  // UTF-16 units
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinkCase. It makes a failing case show its name in place of a dump of the object's bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkScannerTable : public testing::TestWithParam<LinkCase> {};

// Wraps the pair in an optional, so that table rows can mix matches with std::nullopt and results
// can be compared directly.
std::optional<LinkMatch> at(size_t location, size_t length) { return LinkMatch{location, length}; }

}  // namespace

TEST_P(LinkScannerTable, FindsTheFirstLink) {
    const LinkCase& c = GetParam();
    auto got = findFirstLink(c.text);
    EXPECT_EQ(got, c.want);
    // Equal offsets already imply equal text; this second check shows the differing substrings
    // when the offsets disagree. It needs both sides to hold a match, since either may be empty.
    if (got && c.want) {
        EXPECT_EQ(c.text.substr(got->location, got->length), c.text.substr(c.want->location, c.want->length));
    }
}

// To add a row, count in UTF-16 units: in "🙂 example.com" the emoji takes two units and the space
// one, so the link starts at 3. Closing punctuation is left out unless it balances: in the
// "balancedBrackets" row the bracket closing "(bar" belongs to the link and the last one does not,
// which gives 39 units from position 5. An address with "@" is no link, nor is its domain part,
// but scanning goes on behind it.
INSTANTIATE_TEST_SUITE_P(LinkScanner, LinkScannerTable, testing::ValuesIn(std::vector<LinkCase>{
    {"scheme", u"https://example.com", at(0, 19)},
    {"pathQueryFragment", u"see https://example.com/a/b?q=1&r=2#frag.", at(4, 36)},
    {"uppercaseScheme", u"HTTPS://EXAMPLE.COM/X", at(0, 21)},
    {"otherScheme", u"ftp://files.example.com/a", at(0, 25)},
    {"www", u"Go to www.example.org!", at(6, 15)},
    {"wwwWithoutKnownDomain", u"www.intranet/x", at(0, 14)},
    {"bareHostWithPath", u"example.com/path?q=1", at(0, 20)},
    {"bareHostWithPort", u"example.com:8080/api", at(0, 20)},
    {"trailingComma", u"Hi, example.com, bye", at(4, 11)},
    {"trailingPunctuationRun", u"https://example.com/x?!.;:", at(0, 21)},
    {"trailingDot", u"Visit example.com.", at(6, 11)},
    {"balancedBrackets", u"(see https://en.wikipedia.org/wiki/Foo_(bar))", at(5, 39)},
    {"unbalancedClosing", u"https://example.com/a).", at(0, 21)},
    {"markdownLink", u"[link](https://example.com/x)", at(7, 21)},
    {"angleBrackets", u"<https://example.com/x>", at(1, 21)},
    {"guillemets", u"«https://example.com»", at(1, 19)},
    {"cyrillicAround", u"Ссылка: пример.рф/путь, спасибо", at(8, 14)},
    {"cyrillicText", u"Смотри mail.ru и всё", at(7, 7)},
    {"uppercaseIdn", u"САЙТ.РФ", at(0, 7)},
    {"afterEmoji", u"🙂 example.com", at(3, 11)},
    {"firstOfTwo", u"a.io b.io", at(0, 4)},
    {"localhostWithScheme", u"http://localhost:3000/x", at(0, 23)},
    {"ipv6Host", u"http://[::1]:8080/a]", at(0, 19)},
    {"emailIsNoLink", u"user@example.com", std::nullopt},
    {"dottedEmail", u"write to user.name@example.com now", std::nullopt},
    {"mailto", u"mailto:user@example.com", std::nullopt},
    {"linkAfterEmail", u"user@example.com or example.org", at(20, 11)},
    {"bareWord", u"hello", std::nullopt},
    {"unknownDomain", u"file.txt", std::nullopt},
    {"localhostWithoutScheme", u"localhost:3000", std::nullopt},
    {"unknownLongerDomain", u"example.community", std::nullopt},
    {"number", u"3.14", std::nullopt},
    {"abbreviation", u"т.е. так", std::nullopt},
    {"schemeOnly", u"http://", std::nullopt},
    {"schemeThenPunctuation", u"http://.", std::nullopt},
    {"wwwAlone", u"www.", std::nullopt},
    {"empty", u"", std::nullopt},
}));

TEST(LinkScanner, LongTextsAreScannedToTheEnd) {
    // One unbroken run of letters, with the link placed behind it: 100000 letters and a space put
    // the match at 100001.
    std::u16string plain(100000, u'a');
    EXPECT_EQ(findFirstLink(plain), std::nullopt);
    EXPECT_EQ(findFirstLink(plain + u" example.com"), at(100001, 11));

    // Both strings look promising at every step, "a." like a host name and "a+" like the start of
    // an email address. A scanner that began again at each position would do quadratic work on
    // their 100000 units.
    std::u16string dotted;
    std::u16string plus;
    for (int i = 0; i < 50000; ++i) {
        dotted += u"a.";
        plus += u"a+";
    }
    EXPECT_EQ(findFirstLink(dotted), std::nullopt);
    EXPECT_EQ(findFirstLink(plus), std::nullopt);
    EXPECT_EQ(findFirstLink(plus + u" x.ru"), at(100001, 4));
}

TEST(LinkScanner, CountryCodeDomains) {
    // Country codes without a domain of their own in the root zone.
    const std::set<std::string> undelegated = {"bl", "dg", "ea", "eh", "ic", "mf", "um", "xk"};
    // These are added by hand next to the ISO list; "uk", for one, is not the ISO code of its
    // country, which is GB. A code present in both sources would merely be checked twice.
    std::vector<std::string> codes = {"ac", "eu", "su", "uk"};
    // ICU returns a null-terminated array of two-letter uppercase codes, hence the pointer test as
    // the loop condition and the lowering of exactly two characters.
    for (const char* const* c = icu::Locale::getISOCountries(); *c; ++c) {
        std::string code = {char(std::tolower(c[0][0])), char(std::tolower(c[0][1]))};
        if (!undelegated.count(code)) codes.push_back(code);
    }
    // Guards against a short or empty ICU list, with which the loop below would pass while
    // checking almost nothing.
    EXPECT_GT(codes.size(), 240u);
    for (const std::string& code : codes) {
        // Copying char by char into UTF-16 works because the codes are plain ASCII. The match must
        // span the whole host, for example 7 units for "site.fr".
        std::u16string host = u"site." + std::u16string(code.begin(), code.end());
        EXPECT_EQ(findFirstLink(host), at(0, host.size())) << code;
    }
}
