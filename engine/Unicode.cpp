/*
 * Wraps ICU for conversion between UTF-8 and UTF-16, splitting into characters and words, and code
 * point classes. Splitting goes through a break iterator owned by the calling thread, which yields
 * a list of UTF-16 offsets that callers use to cut the text. ICU failures don't reach callers as
 * errors: they show as an empty string, unchanged text, a missing result or a coarser split,
 * depending on the function.
 */
#include "Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <climits>
#include <memory>
#include <mutex>
#include <optional>

namespace zanifa::Unicode {
namespace {

constexpr UChar32 replacement = 0xFFFD;

// ICU takes int32_t lengths; the cap keeps a larger size from wrapping to a negative number.
int32_t clampedLength(size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// Creating a break iterator loads and compiles rules; each thread keeps a clone of one
// prototype. Null when the ICU data is missing: callers fall back.
template <bool words>
icu::BreakIterator* breakIterator() {
    // The template gives the word and character kinds a prototype each, created once on first use.
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            words ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status)
                  : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    // A break iterator holds its current text and position, so threads can't share one. The
    // pointer returned below belongs to this thread: don't delete it or hand it to another.
    thread_local const std::unique_ptr<icu::BreakIterator> local([] {
        static std::mutex cloning;
        std::lock_guard<std::mutex> hold(cloning);
        return prototype ? prototype->clone() : nullptr;
    }());
    return local.get();
}

// Boundaries in UTF-16 code units, with 0 and text.size() always present; none on failure.
std::optional<std::vector<size_t>> boundaries(icu::BreakIterator* it, std::u16string_view text) {
    if (!it) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.data()),
                                 static_cast<int64_t>(text.size()), &status);
    // setText makes its own shallow clone of the UText, so closing ut afterwards is fine. The
    // characters themselves aren't copied and must stay in place while the loop runs.
    if (U_SUCCESS(status)) it->setText(ut, status);
    utext_close(ut);
    if (U_FAILURE(status)) return std::nullopt;
    std::vector<size_t> out;
    out.reserve(text.size() / 2 + 2);
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
        out.push_back(static_cast<size_t>(b));
    }
    // Callers subtract 1 from the size and cut between neighbours, so both ends have to be there
    // whatever the iterator reported.
    if (out.empty() || out.front() != 0) out.insert(out.begin(), 0);
    if (out.back() != text.size()) out.push_back(text.size());
    return out;
}

// Fallback that keeps surrogate pairs whole but splits combining sequences. A letter followed by
// an emoji stored as a pair gives {0, 1, 3}; a lone surrogate is a piece of its own.
std::vector<size_t> codePointBoundaries(std::u16string_view text) {
    std::vector<size_t> out{0};
    size_t i = 0;
    while (i < text.size()) {
        bool pair = U16_IS_LEAD(text[i]) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1]);
        i += pair ? 2 : 1;
        out.push_back(i);
    }
    return out;
}

}  // namespace

std::u16string toUtf16(std::string_view utf8) {
    // Never more UTF-16 units than UTF-8 bytes, replacements included.
    std::u16string out(utf8.size(), u'\0');
    if (utf8.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // The buffer may be filled exactly, with no room for a terminating NUL; ICU reports that as a
    // warning, which U_FAILURE ignores.
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), clampedLength(out.size()), &length,
                         utf8.data(), clampedLength(utf8.size()), replacement, nullptr, &status);
    if (U_FAILURE(status)) return {};
    // The buffer was sized for the worst case; two bytes of UTF-8 for one Cyrillic letter leave
    // one unit here.
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    // At most three bytes per unit: a pair gives four, a lone surrogate three.
    std::string out(utf16.size() * 3, '\0');
    if (utf16.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8WithSub(out.data(), clampedLength(out.size()), &length,
                       reinterpret_cast<const UChar*>(utf16.data()), clampedLength(utf16.size()),
                       replacement, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

std::vector<size_t> clusterBoundaries(std::u16string_view text) {
    if (text.empty()) return {0};
    auto out = boundaries(breakIterator<false>(), text);
    // Without ICU's rules, characters degrade to code points, so counting and trimming still work.
    return out ? *out : codePointBoundaries(text);
}

std::optional<std::vector<size_t>> wordBoundaries(std::u16string_view text) {
    if (text.empty()) return std::vector<size_t>{0};
    // Has no such fallback: the caller gets none and must handle it.
    return boundaries(breakIterator<true>(), text);
}

std::vector<std::string> graphemes(std::string_view utf8) {
    std::u16string text = toUtf16(utf8);
    std::u16string_view view(text);
    std::vector<size_t> bounds = clusterBoundaries(view);
    std::vector<std::string> out;
    out.reserve(bounds.size() - 1);
    // An empty text has one boundary, so the loop doesn't run and the result is empty.
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        out.push_back(toUtf8(view.substr(bounds[i], bounds[i + 1] - bounds[i])));
    }
    return out;
}

char32_t baseOf(std::u16string_view cluster) {
    if (cluster.empty()) return 0;
    char16_t first = cluster[0];
    if (!U16_IS_SURROGATE(first)) return first;
    if (U16_IS_LEAD(first) && cluster.size() > 1 && U16_IS_TRAIL(cluster[1])) {
        return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(first, cluster[1]));
    }
    // A trail surrogate in first place, or a lead with no trail after it, ends up here.
    return replacement;
}

char32_t baseOf(std::string_view cluster) {
    if (cluster.empty()) return 0;
    const auto* s = reinterpret_cast<const uint8_t*>(cluster.data());
    int32_t i = 0;
    UChar32 c = 0;
    // Decodes just one code point; i is advanced but not needed afterwards.
    U8_NEXT_OR_FFFD(s, i, clampedLength(cluster.size()), c);
    return static_cast<char32_t>(c);
}

bool isWhitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool isLetter(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }

bool isNumber(char32_t c) {
    // Wider than decimal digits: ½ and Roman numeral characters count as well.
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::u16string toLower(std::u16string_view text) {
    if (text.empty()) return {};
    const auto* src = reinterpret_cast<const UChar*>(text.data());
    int32_t srcLength = clampedLength(text.size());
    std::u16string out(text.size(), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale means root rules, so "I" becomes "i" even on a Turkish system.
    int32_t length = u_strToLower(reinterpret_cast<UChar*>(out.data()), clampedLength(out.size()),
                                  src, srcLength, "", &status);
    // Lower-casing can lengthen text: İ (U+0130) turns into i plus a combining dot, two units from
    // one. ICU then returns the length it needs, and the second call runs with a buffer of that
    // size.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        length = u_strToLower(reinterpret_cast<UChar*>(out.data()), length, src, srcLength, "", &status);
    }
    // On failure the text comes back in its original case, so prefix checks on it become
    // case-sensitive.
    if (U_FAILURE(status)) return std::u16string(text);
    out.resize(static_cast<size_t>(length));
    return out;
}

}  // namespace zanifa::Unicode
