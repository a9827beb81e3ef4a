#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace zanifa {

class KWinFakeInput;
class KWinShortcuts;

// What happens to a key KWin caught for us. A held key never reaches the application, so a key
// the engine passes after all is sent on through fake input, its shortcut made inactive for that
// moment (KWin would catch our key too).
class KWinKeyRelay {
public:
    // `swallow` decides a key (in sway's key syntax, as KWinShortcuts names them).
    using Swallow = std::function<bool(const std::string& key)>;
    KWinKeyRelay(KWinShortcuts& shortcuts, KWinFakeInput& keys, Swallow swallow);

    // For every press KWinShortcuts reports, on the bus thread. True when the key was swallowed.
    bool onPressed(const std::string& key);
    // Sends a key past our own shortcut of it (the engine's own Return).
    bool sendThrough(const std::string& key);
    // Changes the held keys (KWinShortcuts::set), in turn with sendThrough().
    bool setKeys(const std::set<std::string>& keys);

private:
    bool send(const std::string& key);

    KWinShortcuts& shortcuts_;
    KWinFakeInput& keys_;
    Swallow swallow_;
    std::mutex mutex_;  // one change of the shortcuts at a time
};

}  // namespace zanifa
