#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "Mods.h"

namespace zanifa {

// A key the engine would swallow: this code with exactly these modifiers, or with any.
struct HeldKey {
    int64_t code = 0;
    Mods mods;
    bool anyMods = false;
    bool operator==(const HeldKey&) const = default;
};

// The keys the engine would swallow now for one focus, so a desktop that can only grab keys
// ahead of time grabs exactly these.
struct KeyHold {
    std::vector<HeldKey> keys;
    // Keys the engine lets pass now but must see all the same, since their press changes what it
    // holds next: the Enter that uses the send-through window. A desktop that grabs ahead of time
    // grabs these too, asks the engine, and sends them on.
    std::vector<HeldKey> watched;
    // On the Platform clock: the answer changes by itself then (the send-through window closes),
    // so ask again. Infinite when only an event can change it.
    double validUntil = std::numeric_limits<double>::infinity();

    bool holds(int64_t code, Mods mods) const {
        for (const HeldKey& k : keys)
            if (k.code == code && (k.anyMods || k.mods == mods)) return true;
        return false;
    }
};

}  // namespace zanifa
