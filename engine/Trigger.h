#pragma once

#include <optional>
#include <string_view>

namespace zanifa {

enum class Trigger { enter, shortcut };

// "enter" or "shortcut", exactly; any other string gives none.
inline std::optional<Trigger> triggerFromRaw(std::string_view raw) {
    if (raw == "enter") return Trigger::enter;
    if (raw == "shortcut") return Trigger::shortcut;
    return std::nullopt;
}

inline const char* rawValue(Trigger t) { return t == Trigger::enter ? "enter" : "shortcut"; }

}  // namespace zanifa
