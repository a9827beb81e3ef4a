#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zanifa {

// Unicode helpers shared by the text rules and the word diff. UTF-8 input with invalid
// sequences reads as U+FFFD; a character is an extended grapheme cluster.
namespace Unicode {

std::u16string toUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view utf16);

// Cluster boundaries in UTF-16 code units: 0, each boundary, text.size(). An empty text gives {0}.
std::vector<size_t> clusterBoundaries(std::u16string_view text);

// Word boundaries by the Unicode word rules, in the same form; none when the rules are missing.
// Spaces and punctuation between words come out as pieces of their own.
std::optional<std::vector<size_t>> wordBoundaries(std::u16string_view text);

// The characters of a UTF-8 text, each as its own UTF-8 string.
std::vector<std::string> graphemes(std::string_view utf8);

// The first code point of a UTF-16 text; U+FFFD for a lone surrogate, 0 for an empty text.
char32_t baseOf(std::u16string_view cluster);
// The first code point of a UTF-8 text; U+FFFD for an invalid sequence, 0 for an empty text.
char32_t baseOf(std::string_view cluster);

// Code point classes by Unicode property.
bool isWhitespace(char32_t c);  // White_Space
bool isLetter(char32_t c);      // Alphabetic
bool isNumber(char32_t c);      // any Numeric_Type
bool isLineBreak(char32_t c);   // LF, VT, FF, CR, NEL, LS, PS

// Character classes: a character is judged by its base (first) code point.
inline bool isWhitespace(std::string_view cluster) { return isWhitespace(baseOf(cluster)); }
inline bool isLetter(std::string_view cluster) { return isLetter(baseOf(cluster)); }
inline bool isNumber(std::string_view cluster) { return isNumber(baseOf(cluster)); }
inline bool isLetterOrNumber(std::string_view cluster) {
    char32_t c = baseOf(cluster);
    return isLetter(c) || isNumber(c);
}

// Full Unicode lower-casing, locale-independent.
std::u16string toLower(std::u16string_view text);

}  // namespace Unicode
}  // namespace zanifa
