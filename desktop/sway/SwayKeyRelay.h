#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SwayTree.h"

namespace zanifa {

class SwayBindings;
class SwayIpc;

// What happens to a key sway caught for us. A bound key never reaches the application, so a key
// the engine passes after all is sent on through our own keyboard, with its binding lifted for
// that moment (sway would catch our key too). A key that comes while no window has the keyboard
// (a launcher on a layer surface took it without any window event) is sent on without asking.
class SwayKeyRelay {
public:
    // `swallow` decides with the window that has focus; `send` presses a key (by its code when
    // it came by code, else by its keysym name; with xkb modifier names, locks left out) and
    // returns once the compositor has it.
    using Swallow = std::function<bool(const SwayBinding& key, const SwayWindow& focused)>;
    using Send = std::function<bool(const SwayBinding& key)>;
    // The keysym name an xkb key code gives on the first layout (a key bound by code comes so).
    using Name = std::function<std::string(uint32_t inputCode)>;
    SwayKeyRelay(SwayIpc& commands, SwayBindings& bindings, Swallow swallow, Send send, Name name);

    // For every binding event of ours, on the events thread; `focused` as the window events tell.
    // True when the key was swallowed.
    bool onBinding(const SwayBinding& caught, const std::optional<SwayWindow>& focused);
    // Sends a key the engine makes itself (its Return) past our own binding of it.
    bool sendThrough(const std::string& symbol, const std::vector<std::string>& modifiers);
    // Changes the bound keys; the same as SwayBindings::set, in turn with sendThrough().
    bool setKeys(const std::set<std::string>& keys);
    // SwayBindings::forget, in turn with the above.
    void forget();
    // SwayBindings::bound, from any thread.
    std::set<std::string> bound();

private:
    bool sendOn(const SwayBinding& key);

    SwayIpc& commands_;
    SwayBindings& bindings_;
    Swallow swallow_;
    Send send_;
    Name name_;
    std::mutex mutex_;  // one change of the bindings at a time
};

// The binding's key in sway's key syntax ("Shift+Return"), lock modifiers (Caps, Num) left out.
std::string bindingKey(const SwayBinding& key);

}  // namespace zanifa
