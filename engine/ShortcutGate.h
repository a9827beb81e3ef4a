#pragma once

#include <mutex>

namespace zanifa {

// Process-wide pause switch for the hotkey, set while the settings window records a new one.
namespace ShortcutGate {

inline std::mutex& lock() {
    static std::mutex m;
    return m;
}
inline bool& flagStorage() {
    static bool f = false;
    return f;
}
inline bool flag() {
    std::lock_guard<std::mutex> g(lock());
    return flagStorage();
}
inline void setFlag(bool on) {
    std::lock_guard<std::mutex> g(lock());
    flagStorage() = on;
}

}  // namespace ShortcutGate
}  // namespace zanifa
