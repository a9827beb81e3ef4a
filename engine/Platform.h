#pragma once

#include <optional>
#include <string>

namespace zanifa {

// What the engine asks of the machine. All time the engine measures or waits goes through here.
class Platform {
public:
    virtual ~Platform() = default;
    // True while a password field has focus. Read on the tap thread for every key: must not block.
    virtual bool secureInput() = 0;
    // The focused field's whole text through accessibility, or none.
    virtual std::optional<std::string> axText() = 0;
    // Waits on the calling thread (a virtual clock only advances).
    virtual void sleep(double seconds) = 0;
    // Seconds, double precision. Safe from any thread.
    virtual double now() = 0;
};

}  // namespace zanifa
