#pragma once

#include <set>
#include <string>

namespace zanifa {

class SwayIpc;

// The keys sway consumes for us: each bound with `bindsym --to-code --no-repeat KEY nop zanifa`
// (binding events then name the key by its code, see SwayBinding), so sway
// sends a binding event instead of the key. A binding outlives a killed process and would then
// swallow that key in every application; so the keys are written to a record file before they
// are bound and taken out of it after they are unbound, and the next start (or a watcher) removes
// whatever a record still names. Keys the user's own configuration binds (a $mod+Return that
// starts a terminal) are left to it: binding one would replace the user's binding for good.
class SwayBindings {
public:
    // Reads the user's bindings from the configuration sway loaded.
    SwayBindings(SwayIpc& ipc, std::string recordPath);
    ~SwayBindings();  // unbinds everything

    // Makes the bound keys exactly `keys` less those the user's configuration binds, in sway's
    // key syntax ("Return", "Shift+Return", "Ctrl+Mod1+r"). False when sway refused a command or
    // a key was left out.
    bool set(const std::set<std::string>& keys);
    const std::set<std::string>& bound() const { return bound_; }
    // Another process (the guardian) removed our bindings and their record: none are bound.
    void forget() { bound_.clear(); }
    // The user's configured keys, normalised (swayconfig::normalKey).
    const std::set<std::string>& userKeys() const { return userKeys_; }
    // Unbinds every key `recordPath` names and removes the record; the number of bindings found.
    static int cleanStale(SwayIpc& ipc, const std::string& recordPath);
    // $XDG_RUNTIME_DIR/zanifa-sway-bindings.
    static std::string defaultRecordPath();

    static constexpr const char* command = "nop zanifa";

private:
    bool writeRecord(const std::set<std::string>& keys);

    SwayIpc& ipc_;
    std::string record_;
    std::set<std::string> bound_;
    std::set<std::string> userKeys_;
};

}  // namespace zanifa
