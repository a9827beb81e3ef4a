#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FlowConfig.h"
#include "Trigger.h"

namespace zanifa {

// The built-in messenger list, used while "apps" is not stored.
const std::vector<std::string>& defaultApps();

// The settings: one JSON object in $XDG_CONFIG_HOME/zanifa/settings.json.
// Reads come from memory and are refreshed when the file changed on disk, so they are cheap
// enough for every key press and never block on I/O beyond a stat. A missing value, or one of
// another type, reads as its default. Writes are atomic and keep every other key.
namespace Prefs {

std::string filePath();

// Raw access. Each read is the stored value if it has the asked kind, else the default / none.
bool getBool(const std::string& key, bool fallback);
int64_t getInt(const std::string& key, int64_t fallback);
double getDouble(const std::string& key, double fallback);
std::optional<std::string> getString(const std::string& key);
std::optional<std::vector<std::string>> getStringList(const std::string& key);
std::optional<nlohmann::json> getJSON(const std::string& key);
bool contains(const std::string& key);

// Why the last write failed: the file and the system's reason ("Permission denied", "not a
// regular file"). Until a write succeeds, this run's changes apply in memory only, over what
// the file holds; each failure notifies the observers and the first is logged. Cleared by the
// next write that succeeds.
struct SaveProblem {
    std::string path;
    std::string reason;
    bool operator==(const SaveProblem&) const = default;
};
std::optional<SaveProblem> saveProblem();

void set(const std::string& key, const nlohmann::json& value);
void remove(const std::string& key);
// Read-modify-write of the whole object under the cross-process file lock (the statistics use it).
// The change must not write settings itself.
void update(const std::function<void(nlohmann::json& object)>& change);

// Typed accessors with their defaults.
bool enabled();              // true
bool autoOn();               // true
int64_t minWords();          // 4
Trigger trigger();           // enter unless exactly "shortcut"
int64_t shortcutKeyCode();   // 15
int64_t shortcutModifiers(); // 6
double temperature();        // 0.2
double timeout();            // 15, within the range the settings window offers
constexpr double minTimeout = 5;
constexpr double maxTimeout = 60;
std::string baseURL();       // OpenRouter's API base
std::string model();         // "google/gemini-2.5-flash-lite"
std::vector<std::string> apps();          // defaultApps() when not stored
std::vector<std::string> appsDisabled();  // empty
// The stored prompt, or the current language's default (a stored default follows the language).
std::string prompt();
// Removes the key when the value is a default prompt, stores it unchanged otherwise.
void setPrompt(const std::string& value);

// Whether an answer that does not look like a fix is kept out of the field.
bool answerGuard();          // true
// A full engine snapshot from the settings and ShortcutGate: apps = apps() minus appsDisabled().
FlowConfig flowConfig();

// In-process change notification, called on the writing thread after every write (and after a
// change made by another process has been noticed by a read). Returns an id for removeObserver.
int addObserver(std::function<void()> observer);
void removeObserver(int id);

// Keeps this process's settings in another folder (the self-test's private one) from now on:
// nothing of the usual file, its folder or its lock is read or written afterwards, and the
// lock stays in the given folder.
void useFolder(const std::string& dir);

// Forget the cached state so the next read finds the file again (tests change XDG_CONFIG_HOME).
void resetForTesting();

}  // namespace Prefs
}  // namespace zanifa
