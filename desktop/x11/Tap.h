#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Focus.h"
#include "KeyLedger.h"
#include "Mods.h"
#include "Shortcut.h"
#include "Verdict.h"

namespace zanifa {

class Workspace;

// The keyboard tap: synchronous XInput 2 grabs of Return, keypad Enter, Esc and the hotkey on
// the root window of every master keyboard, decided one by one on the thread "zanifa.tap" with
// its own X connection. Every other key never reaches the program. The thread never touches a
// file: what it needs comes from memory. A grabbed key left unanswered for 250 ms is replayed,
// so the keyboard is never frozen for long; a guard process covers the case where the whole
// program stands still (see setGuard()).
class Tap {
public:
    enum class Status {
        notInstalled,  // install() not called yet
        noDisplay,     // no X display could be opened
        noExtensions,  // XInput 2.2 or XTEST missing
        grabsRefused,  // another program holds Return, keypad Enter or Esc
        working,
    };

    // Called on the tap thread for every grabbed key-down that is not our own synthetic key;
    // must answer at once (the App passes Flow::handleKey).
    using Decide = std::function<Verdict(int64_t code, Mods mods, const Focus& focus)>;
    using LogSink = std::function<void(const std::string&)>;
    // The hotkey to grab, read from memory (called on the tap thread); none grabs no hotkey.
    using HotkeyProvider = std::function<std::optional<Shortcut>()>;

    Tap(Decide decide, std::shared_ptr<Workspace> workspace, std::shared_ptr<KeyLedger> ledger, LogSink log,
        HotkeyProvider hotkey);
    ~Tap();  // stops the thread and releases the grabs

    Tap(const Tap&) = delete;
    Tap& operator=(const Tap&) = delete;

    // Opens the display, checks the extensions, grabs and starts the thread. True once working
    // (then every later call returns true at once); false means "not trusted yet": retry later.
    bool install();
    Status status() const;
    // Why the keyboard cannot be used yet, in the current language. While working: empty, or
    // the note that the hotkey is taken by another program.
    std::string reason() const;
    // The hotkey grab was refused because another program holds the combination.
    bool hotkeyTaken() const;
    // Called on the tap thread whenever hotkeyTaken() changes.
    void setHotkeyTakenObserver(std::function<void(bool taken)> observer);
    // Called on the tap thread with the new frontmost window each time the window manager names
    // another active window; must return at once (it runs between keys).
    void setActiveWindowObserver(std::function<void(const Focus& focus)> observer);
    // Grabs the hotkey again: call it when the provider's answer may have changed.
    void regrab();

    // Before install(): a stream socket to the guard process (the caller keeps it open while
    // the tap lives). The tap answers each "ping N" line with "pong N" once every key that
    // reached it before is answered, and tells the guard which keys it holds ("keys 36 104 9
    // 27:m", m: only with a modifier; "keys" alone while it holds none).
    void setGuard(int socket);
    // What the guard said last before it ended this process's X connections ("kill REASON"),
    // or empty. Safe from any thread.
    static std::string guardVerdict();

    // Lets go of every grab (the process is about to stop) and waits up to `limit` for it;
    // false when the tap thread did not get to it in time. grabAgain() takes them back.
    bool release(std::chrono::milliseconds limit);
    void grabAgain();

    // How long a grabbed key may wait for its answer.
    static constexpr int watchdogMillis = 250;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace zanifa
