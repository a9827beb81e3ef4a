#pragma once

#include <cstdint>
#include <string>

namespace zanifa {

// The word forms of a count, by the plural rules of the current interface language (ICU's CLDR
// rules): English uses `one` and `other`; Russian `one` (1, 21, 101…), `few` (2–4, 22–24…) and
// `many` (0, 5–20, 25…).
struct PluralForms {
    std::string one;
    std::string few;
    std::string many;
    std::string other;
};

// The number, a space and the form its plural category asks for.
std::string plural(int64_t n, const PluralForms& en, const PluralForms& ru);

}  // namespace zanifa
