#pragma once

#include <chrono>
#include <mutex>
#include <vector>

namespace zanifa {

// The synthetic key presses we are about to post, so the tap can tell them from the user's
// (every XTEST client shares one source device). Thread-safe.
class KeyLedger {
public:
    using Clock = std::chrono::steady_clock;

    // Registers one press of this X keycode, expected within `lifetime`.
    void expect(int xKeycode, Clock::duration lifetime = std::chrono::seconds(1));
    // True, and the entry is used up, when a live entry for this keycode exists.
    bool consume(int xKeycode);

private:
    struct Entry {
        int keycode;
        Clock::time_point deadline;
    };
    std::mutex m_;
    std::vector<Entry> entries_;
};

}  // namespace zanifa
