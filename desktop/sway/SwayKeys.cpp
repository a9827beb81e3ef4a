#include "SwayKeys.h"

namespace zanifa::swaykeys {

namespace {

// sway's names for the engine's modifiers, in the engine's bit order.
struct ModifierName {
    Mods mods;
    const char* bind;   // as bindsym takes it
    const char* event;  // as a binding event's event_state_mask names it
};
constexpr ModifierName modifierNames[] = {
    {Mods::shift(), "Shift", "Shift"},
    {Mods::command(), "Ctrl", "Control"},
    {Mods::option(), "Mod1", "Mod1"},
    {Mods::control(), "Mod4", "Mod4"},
};

std::string spelled(const std::string& symbol, Mods mods) {
    std::string out;
    for (const ModifierName& m : modifierNames)
        if (mods.contains(m.mods)) out += std::string(m.bind) + "+";
    return out + symbol;
}

}  // namespace

std::set<std::string> bindings(const std::string& symbol, const HeldKey& key) {
    if (!key.anyMods) return {spelled(symbol, key.mods)};
    std::set<std::string> all;
    for (int64_t bits = 0; bits < 16; ++bits) all.insert(spelled(symbol, Mods(bits)));
    return all;
}

Mods mods(const std::vector<std::string>& modifiers) {
    Mods out;
    for (const std::string& name : modifiers)
        for (const ModifierName& m : modifierNames)
            if (name == m.event || name == m.bind) out.insert(m.mods);
    return out;
}

}  // namespace zanifa::swaykeys
