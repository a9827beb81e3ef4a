#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <chrono>

#include "FlowConfig.h"
#include "Shortcut.h"

namespace zanifa {

// The settings as the keyboard's threads see them: a copy in memory that a thread of its own
// ("zanifa.prefs") refreshes whenever the settings file changes (an in-process write, or
// another process's edit seen through a folder watch). A reader never touches the file, so a
// settings file that blocks (a FIFO, a hung network folder) stalls only that thread.
class SettingsSnapshot {
public:
    SettingsSnapshot();
    ~SettingsSnapshot();

    SettingsSnapshot(const SettingsSnapshot&) = delete;
    SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

    // Starts the thread and waits up to `firstRead` for the first reading. Until a reading
    // exists the program holds no key (enabled is false). Idempotent.
    void start(std::chrono::milliseconds firstRead = std::chrono::milliseconds(500));

    // The latest reading; never waits. shortcutPaused is read fresh.
    FlowConfig flowConfig() const;
    std::shared_ptr<const FlowConfig> current() const;
    // The stored hotkey of the latest reading.
    std::optional<Shortcut> hotkey() const;
    // True once the file has been read at least once.
    bool loaded() const;

    // Called on the snapshot's thread after each reading that differs from the one before;
    // must be quick (it runs under a lock that setObserver() takes too).
    void setObserver(std::function<void()> observer);

private:
    // Shared with the thread, which may outlive this object while stuck in a read.
    struct State;
    std::shared_ptr<State> s_;
    bool started_ = false;
};

}  // namespace zanifa
