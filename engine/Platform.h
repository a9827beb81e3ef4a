#pragma once

#include <optional>
#include <string>

#include "Focus.h"

namespace zanifa {

// What the engine asks of the machine. All time the engine measures or waits goes through here.
class Platform {
public:
    virtual ~Platform() = default;
    // True while a password field has focus. Read on the tap thread for every key: must not block.
    virtual bool secureInput() = 0;
    // The focused field's whole text through accessibility (empty for an empty field), or none.
    virtual std::optional<std::string> axText() = 0;
    // Asked afresh, on the engine's queue; 50 ms at most.
    virtual Focus focus() = 0;
    // Whether the focused object is editable text; none when accessibility has no answer in time.
    virtual std::optional<bool> focusEditable() = 0;
    // Waits on the calling thread (a virtual clock only advances).
    virtual void sleep(double seconds) = 0;
    // Seconds, double precision. Safe from any thread.
    virtual double now() = 0;
};

}  // namespace zanifa
