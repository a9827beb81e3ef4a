/*
 * Measures and classifies a piece of text and strips wrapping from a model's answer. The public
 * functions convert UTF-8 to UTF-16, and the helpers then pass around views of that string, with
 * Chars translating character indexes into code units. Text is converted back only at the end, so
 * the wide string must stay alive until the last view is used.
 */
#include "TextRules.h"

#include <sstream>
#include <vector>

#include "LinkScanner.h"
#include "Unicode.h"

namespace zanifa {
namespace {

// A UTF-16 text with its character boundaries.
class Chars {
public:
    explicit Chars(std::u16string_view text) : text_(text), bounds_(Unicode::clusterBoundaries(text)) {}

    // Boundaries include both ends, so there is one more of them than characters; an empty text
    // has the single boundary 0 and counts as 0.
    size_t count() const { return bounds_.size() - 1; }
    std::u16string_view at(size_t i) const { return text_.substr(bounds_[i], bounds_[i + 1] - bounds_[i]); }
    char32_t base(size_t i) const { return Unicode::baseOf(at(i)); }
    bool isWhitespace(size_t i) const { return Unicode::isWhitespace(base(i)); }
    // Characters [from, to) as text.
    std::u16string_view slice(size_t from, size_t to) const {
        return text_.substr(bounds_[from], bounds_[to] - bounds_[from]);
    }

private:
    // A view, not a copy: the text must outlive this object and the slices taken from it.
    std::u16string_view text_;
    std::vector<size_t> bounds_;
};

std::u16string_view trimmed(const Chars& chars, bool leading) {
    size_t from = 0;
    size_t to = chars.count();
    if (leading) {
        while (from < to && chars.isWhitespace(from)) ++from;
    }
    while (to > from && chars.isWhitespace(to - 1)) --to;
    return chars.slice(from, to);
}

// The temporary Chars dies here, but the result points into the caller's text and stays valid as
// long as that does.
std::u16string_view trimmed(std::u16string_view text) { return trimmed(Chars(text), true); }

// A word is a run between whitespace that holds at least one letter or number. "don't stop" gives
// 2, "a,b" gives 1, and "— ok" gives 1 because the dash alone doesn't count.
int64_t wordsIn(const Chars& chars) {
    int64_t words = 0;
    bool inPiece = false;
    bool counted = false;
    for (size_t i = 0; i < chars.count(); ++i) {
        char32_t c = chars.base(i);
        if (Unicode::isWhitespace(c)) {
            inPiece = false;
            continue;
        }
        if (!inPiece) {
            inPiece = true;
            counted = false;
        }
        if (!counted && (Unicode::isLetter(c) || Unicode::isNumber(c))) {
            counted = true;
            ++words;
        }
    }
    return words;
}

bool containsWhitespace(std::u16string_view text) {
    // Every White_Space character is in the BMP, so units suffice.
    for (char16_t unit : text) {
        if (Unicode::isWhitespace(unit)) return true;
    }
    return false;
}

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// The text is already trimmed.
bool isOneLink(std::u16string_view text) {
    if (text.empty() || containsWhitespace(text)) return false;
    std::u16string lower = Unicode::toLower(text);
    if (startsWith(lower, u"http://") || startsWith(lower, u"https://") || startsWith(lower, u"www.")) {
        return true;
    }
    // Searches the original text, not the lower-cased copy: lower-casing can change the length,
    // and the match must cover exactly text.size() units.
    auto match = findFirstLink(text);
    return match && match->length == text.size();
}

// The fence and its info line, when the answer is wrapped in one.
std::u16string_view withoutFence(std::u16string_view s) {
    Chars chars(s);
    size_t n = chars.count();
    // Below six characters the opening and closing fences would overlap.
    if (n < 6) return s;
    for (size_t i : {size_t{0}, size_t{1}, size_t{2}, n - 3, n - 2, n - 1}) {
        if (chars.at(i) != u"`") return s;
    }
    size_t from = 3;
    size_t to = n - 3;
    // Only the first line break matters. Text before it with no whitespace, such as "json", is
    // taken as the info line and dropped; with whitespace it is kept as part of the answer. CR LF
    // is one character, so i + 1 passes both.
    for (size_t i = from; i < to; ++i) {
        if (!Unicode::isLineBreak(chars.base(i))) continue;
        bool spaced = false;
        for (size_t j = from; j < i && !spaced; ++j) spaced = chars.isWhitespace(j);
        if (!spaced) from = i + 1;
        break;
    }
    return trimmed(chars.slice(from, to));
}

struct QuotePair {
    std::u16string_view open;
    std::u16string_view close;
};

constexpr QuotePair quotePairs[] = {
    {u"\"", u"\""},
    {u"\u00AB", u"\u00BB"},
    {u"\u201C", u"\u201D"},
    {u"'", u"'"},
};

std::u16string_view withoutQuotes(std::u16string_view s, std::u16string_view original) {
    Chars chars(s);
    size_t n = chars.count();
    if (n < 2) return s;
    for (const QuotePair& pair : quotePairs) {
        if (chars.at(0) != pair.open || chars.at(n - 1) != pair.close) continue;
        Chars sent(original);
        size_t m = sent.count();
        // If the user's own text had the same quotes, they belong to the answer and stay.
        if (m > 0 && sent.at(0) == pair.open && sent.at(m - 1) == pair.close) return s;
        std::u16string_view inner = chars.slice(1, n - 1);
        // A further mark inside means the outer two may not be a pair: "a" and "b" stays whole,
        // and so does 'don't' in single quotes.
        if (inner.find(pair.open) != std::u16string_view::npos ||
            inner.find(pair.close) != std::u16string_view::npos) {
            return s;
        }
        return trimmed(inner);
    }
    return s;
}

}  // namespace

int64_t graphemeCount(std::string_view text) {
    return static_cast<int64_t>(Unicode::clusterBoundaries(Unicode::toUtf16(text)).size() - 1);
}

std::string trim(std::string_view text) {
    std::u16string wide = Unicode::toUtf16(text);
    return Unicode::toUtf8(trimmed(wide));
}

std::string trimTrailing(std::string_view text) {
    std::u16string wide = Unicode::toUtf16(text);
    return Unicode::toUtf8(trimmed(Chars(wide), false));
}

bool isBlank(const std::optional<std::string>& text) {
    if (!text) return true;
    std::u16string wide = Unicode::toUtf16(*text);
    return trimmed(wide).empty();
}

int64_t countWords(std::string_view text) {
    std::u16string wide = Unicode::toUtf16(text);
    return wordsIn(Chars(wide));
}

bool isSingleURL(std::string_view text) {
    std::u16string wide = Unicode::toUtf16(text);
    return isOneLink(trimmed(wide));
}

std::optional<std::string> autoSkipReason(std::string_view text, int64_t minWords) {
    std::u16string wide = Unicode::toUtf16(text);
    std::u16string_view t = trimmed(wide);
    Chars chars(t);
    // The count is tested first because front() needs a non-empty view.
    if (chars.count() < 3 || t.front() == u'/') return std::string("коротко или команда");
    int64_t words = wordsIn(chars);
    if (words == 0) return std::string("только эмодзи или знаки");
    // Comes before the word minimum, so a lone link is skipped even when minWords is 1.
    if (isOneLink(t)) return std::string("одна ссылка");
    // With minWords 3, three words pass and two give "слов 2 < 3".
    if (words >= minWords) return std::nullopt;
    std::ostringstream reason;
    reason << "слов " << words << " < " << minWords;
    return reason.str();
}

std::string cleanAnswer(std::string_view answer, std::string_view original) {
    std::u16string a = Unicode::toUtf16(answer);
    std::u16string o = Unicode::toUtf16(original);
    // The fence goes first, so quotes just inside it become the outer characters and can be
    // removed too.
    std::u16string_view s = withoutFence(trimmed(a));
    return Unicode::toUtf8(withoutQuotes(s, trimmed(o)));
}

}  // namespace zanifa
