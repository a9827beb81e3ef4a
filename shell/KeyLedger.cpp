/*
 * Keeps expected key presses with their deadlines under one mutex; both calls first drop expired
 * entries, so a stale expectation cannot match.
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
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.keycode == xKeycode; });
    if (it == entries_.end()) return false;
    // One entry per press: two expectations of keycode 38 cover two presses, not a third.
    entries_.erase(it);
    return true;
}

}  // namespace zanifa
