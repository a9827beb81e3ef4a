#pragma once

#include <string_view>

namespace zanifa {

// The text without the Unicode whitespace (line breaks included) at both ends.
std::string_view trimWhitespace(std::string_view text);

}  // namespace zanifa
