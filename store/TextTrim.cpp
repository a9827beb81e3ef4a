/*
 * Narrows a UTF-8 view from both ends, one code point at a time, and returns a part of the
 * caller's own buffer, which must outlive the result.
 */
#include "TextTrim.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zanifa {

std::string_view trimWhitespace(std::string_view text) {
    const char* s = text.data();
    int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        // A negative value marks malformed UTF-8, which stops the trimming and stays in the text.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(s, start, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

}  // namespace zanifa
