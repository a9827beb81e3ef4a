#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zanifa {

class KWinBus;

namespace kwinkeys {
// A key in sway's syntax ("Return", "Shift+Return", "KP_Enter", "Escape", "Ctrl+Mod1+r") as the
// int kglobalaccel stores (a Qt key code or'ed with Qt modifier bits); none for a key it cannot
// name.
std::optional<int> qtKey(const std::string& key);
// `key` as people call it ("Enter", "Shift+Enter", "keypad Enter", "Esc", "Ctrl+Mod1+r").
std::string shown(const std::string& key);
// What System Settings shows for the action that holds `key`.
std::string label(const std::string& key);
}  // namespace kwinkeys

// The keys KWin consumes for us, as global shortcuts of our own kglobalaccel component: a key is
// held while its action is active (setShortcut with the key), and passes to the application once
// the action is inactive. kglobalaccel keeps an active shortcut after its client has died, so
// every action of the component is made inactive at start and on the way out.
class KWinShortcuts {
public:
    struct Handlers {
        // One call per press-release pair: autorepeat sends further presses, which are dropped.
        std::function<void(const std::string& key)> pressed;
        std::function<void(const std::string& key)> released;
        // A key kglobalaccel gave to nobody: another component holds it.
        std::function<void(const std::string& key)> refused;
    };

    // Registers the component on `bus` and makes whatever a previous run left inactive. None when
    // kglobalaccel does not answer (`error` says why).
    static std::unique_ptr<KWinShortcuts> create(KWinBus& bus, Handlers handlers, std::string* error = nullptr);
    ~KWinShortcuts();  // every action inactive, and removed from the shortcut settings

    // Makes the held keys exactly `keys`. False when a key could not be held (refused, not
    // nameable, or kglobalaccel did not answer); the others are held all the same.
    bool set(const std::set<std::string>& keys);
    std::set<std::string> held() const;
    // Keys refused by the last set() that asked for them.
    std::set<std::string> refused() const;
    // Makes every action of the component inactive and forgets what is held.
    void releaseAll();
    // Forgets every action: another process (the guardian) has removed them all for us.
    void forget();
    // Makes every action the component has in kglobalaccel inactive and removes it: what a run
    // killed before it could do so left behind. The number of actions found.
    static int cleanStale(KWinBus& bus);

    // Time of the last setShortcut and setInactive call (for measurement).
    std::chrono::microseconds lastHoldTime() const { return lastHold_; }
    std::chrono::microseconds lastReleaseTime() const { return lastRelease_; }

    static constexpr const char* component = "zanifa";
    static constexpr const char* componentLabel = "Zanifa";

private:
    KWinShortcuts(KWinBus& bus, Handlers handlers);
    enum class Hold { held, refused, failed };
    Hold hold(const std::string& key);
    void release(const std::string& key);
    void onSignal(const char* member, const std::string& action);

    KWinBus& bus_;
    Handlers handlers_;
    unsigned subscription_ = 0;
    mutable std::mutex mutex_;
    std::set<std::string> held_;
    std::set<std::string> refused_;
    std::set<std::string> registered_;
    std::set<std::string> down_;  // bus thread only
    std::chrono::microseconds lastHold_{0}, lastRelease_{0};
};

}  // namespace zanifa
