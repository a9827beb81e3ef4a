#include "KWinKeyRelay.h"

#include <sstream>
#include <vector>
#include <xkbcommon/xkbcommon.h>

#include "KWinFakeInput.h"
#include "KWinShortcuts.h"

namespace zanifa {

KWinKeyRelay::KWinKeyRelay(KWinShortcuts& shortcuts, KWinFakeInput& keys, Swallow swallow)
    : shortcuts_(shortcuts), keys_(keys), swallow_(std::move(swallow)) {}

bool KWinKeyRelay::onPressed(const std::string& key) {
    if (swallow_ && swallow_(key)) return true;
    sendThrough(key);
    return false;
}

bool KWinKeyRelay::sendThrough(const std::string& key) {
    std::lock_guard lock(mutex_);
    std::set<std::string> held = shortcuts_.held();
    if (!held.count(key)) return send(key);
    std::set<std::string> without = held;
    without.erase(key);
    shortcuts_.set(without);
    bool sent = send(key);
    // KWin has handled the key once press() returns: holding it again cannot catch it.
    shortcuts_.set(held);
    return sent;
}

bool KWinKeyRelay::setKeys(const std::set<std::string>& keys) {
    std::lock_guard lock(mutex_);
    return shortcuts_.set(keys);
}

// "Ctrl+Shift+Return" pressed as Return with Control and Shift held.
bool KWinKeyRelay::send(const std::string& key) {
    std::vector<std::string> parts;
    std::stringstream in(key);
    for (std::string part; std::getline(in, part, '+');) parts.push_back(part);
    if (parts.empty()) return false;
    xkb_keysym_t sym = xkb_keysym_from_name(parts.back().c_str(), XKB_KEYSYM_NO_FLAGS);
    if (sym == XKB_KEY_NoSymbol) return false;
    parts.pop_back();
    return keys_.press(sym, parts);
}

}  // namespace zanifa
