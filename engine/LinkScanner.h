#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zanifa {

// Where a web link stands in a text, in UTF-16 code units.
struct LinkMatch {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const LinkMatch&) const = default;
};

// The first web link in the text: scheme://…, www.…, or a bare host with a real top-level
// domain (example.com/path?q=1). E-mail addresses are not web links.
std::optional<LinkMatch> findFirstLink(std::u16string_view text);

}  // namespace zanifa
