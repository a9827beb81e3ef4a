#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace zanifa {

// What the tap and our key sender must know of each other. The synthetic key presses we are
// about to post, so the tap can tell them from the user's (every XTEST client shares one source
// device); and whether the tap holds one of the user's keys: the keyboard is frozen until it
// answers, and a key posted meanwhile would land in the tap's grab instead of the application.
// Thread-safe.
class KeyLedger {
public:
    using Clock = std::chrono::steady_clock;

    // Registers one press of this X keycode, expected within `lifetime`.
    void expect(int xKeycode, Clock::duration lifetime = std::chrono::seconds(1));
    // True, and the entry is used up, when a live entry for this keycode exists.
    bool consume(int xKeycode);

    // The tap took a key and is deciding; ends once the server has its answer. One key at a
    // time: the tap decides them in turn.
    void holdBegins();
    void holdEnds();
    // Waits until no key is held, at most `limit`; false when the limit ran out.
    bool waitUntilNoHold(Clock::duration limit);

private:
    struct Entry {
        int keycode;
        Clock::time_point deadline;
    };
    std::mutex m_;
    std::condition_variable released_;
    std::vector<Entry> entries_;
    bool holding_ = false;
};

}  // namespace zanifa
