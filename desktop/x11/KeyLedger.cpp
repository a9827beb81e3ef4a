/*
 * Keeps a mutex-guarded list of expected key presses with deadlines, where a match uses up one
 * entry, and a hold flag whose end wakes the waiting threads.
 */
#include "KeyLedger.h"

#include <algorithm>

namespace zanifa {

void KeyLedger::expect(int xKeycode, Clock::duration lifetime) {
    std::lock_guard<std::mutex> g(m_);
    auto now = Clock::now();
    std::erase_if(entries_, [&](const Entry& e) { return e.deadline <= now; });
    entries_.push_back({xKeycode, now + lifetime});
}

bool KeyLedger::consume(int xKeycode) {
    std::lock_guard<std::mutex> g(m_);
    auto now = Clock::now();
    std::erase_if(entries_, [&](const Entry& e) { return e.deadline <= now; });
    // Two expected presses of the same key are two entries: the first match takes the older one,
    // and the second press still finds its own.
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.keycode == xKeycode; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

void KeyLedger::holdBegins() {
    std::lock_guard<std::mutex> g(m_);
    holding_ = true;
}

void KeyLedger::holdEnds() {
    {
        std::lock_guard<std::mutex> g(m_);
        holding_ = false;
    }
    released_.notify_all();
}

bool KeyLedger::waitUntilNoHold(Clock::duration limit) {
    std::unique_lock<std::mutex> g(m_);
    return released_.wait_for(g, limit, [&] { return !holding_; });
}

}  // namespace zanifa
