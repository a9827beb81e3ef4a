#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include <QIcon>

#include "L10n.h"

namespace zanifa {

// One application's .desktop file.
struct DesktopEntry {
    std::string id;              // file name without ".desktop" (sub-folders joined by '-')
    std::string name;            // Name
    std::string nameRu;          // Name[ru]
    std::string icon;            // Icon: a theme name or an absolute path
    std::string startupWMClass;  // StartupWMClass
    bool noDisplay = false;      // NoDisplay=true
    bool terminal = false;       // Terminal=true: runs in a terminal
    std::string categories;      // Categories, as written (";"-separated)
    bool terminalEmulator = false;  // Categories lists TerminalEmulator
    std::string path;            // the file it came from
};

// What a window says about the program that owns it.
struct WindowIdentity {
    std::string gtkApplicationId;  // _GTK_APPLICATION_ID
    std::string kdeDesktopFile;    // _KDE_NET_WM_DESKTOP_FILE
    std::string wmInstance;        // WM_CLASS, first part
    std::string wmClass;           // WM_CLASS, second part
};

// The desktop-entry index from $XDG_DATA_HOME/applications and every $XDG_DATA_DIRS/applications
// (earlier folders win). Lookups answer from memory; only load()/refresh() read the disk.
// Thread-safe.
class DesktopEntries {
public:
    // The process-wide index over the XDG folders, loaded at the first call.
    static std::shared_ptr<DesktopEntries> shared();
    // The folders searched, in order of precedence.
    static std::vector<std::string> searchDirs();
    // The id of a .desktop file (for files the user picked); none when it is not one.
    static std::optional<std::string> idFromPath(const std::string& path);
    // Parses one file; none when it is no application entry.
    static std::optional<DesktopEntry> parse(const std::string& path, const std::string& id);

    explicit DesktopEntries(std::vector<std::string> dirs = searchDirs());

    void load();
    // Rescans when a folder changed since the last scan; cheap otherwise. Not for the tap thread.
    void refresh();

    std::optional<DesktopEntry> find(const std::string& id) const;
    bool installed(const std::string& id) const;
    std::vector<DesktopEntry> all() const;
    // Name[ru] for Russian when present, else Name; the id itself when there is no entry.
    std::string name(const std::string& id, Lang lang = L10n::current()) const;
    // The entry's icon from the theme or its path; a null icon when there is none.
    QIcon icon(const std::string& id) const;

    // The application id for a window: _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE, an entry
    // whose StartupWMClass is the instance then the class, an entry whose id is the instance or
    // the class then their lower-case forms, else the class (a "._<hash>" suffix removed).
    std::optional<std::string> resolve(const WindowIdentity& window) const;
    // A terminal emulator: its entry's category says so, or its WM_CLASS is one of the common
    // terminals that come without one (xterm, urxvt, st, Alacritty, kitty, foot, wezterm).
    bool isTerminal(const std::optional<std::string>& id, const WindowIdentity& window) const;

private:
    std::vector<std::string> dirs_;
    mutable std::mutex m_;
    std::map<std::string, DesktopEntry> byId_;
    std::map<std::string, std::string> byWMClass_;
    std::map<std::string, long long> stamps_;
};

}  // namespace zanifa
