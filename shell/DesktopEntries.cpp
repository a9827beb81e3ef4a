/*
 * Builds a catalogue of applications from .desktop files and matches windows to its ids. load()
 * walks the folders in order of precedence, parses the first file of each id and swaps the
 * finished maps in under the mutex; refresh() repeats that when a folder's time has moved. The
 * lookups lock the same mutex themselves, so they must not be called while it is held.
 */
#include "DesktopEntries.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace zanifa {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Self-updating binaries (AppImages and the like) name their class "app._<hash>".
std::string stripHash(const std::string& s) {
    // Cuts a purely alphanumeric tail: "Tool._a1B2" becomes "Tool", while "Tool._a-b", "Tool._"
    // and "._a1" stay as they are.
    size_t pos = s.rfind("._");
    if (pos == std::string::npos || pos == 0 || pos + 2 >= s.size()) return s;
    bool hash = std::all_of(s.begin() + static_cast<long>(pos) + 2, s.end(),
                            [](unsigned char c) { return std::isalnum(c); });
    return hash ? s.substr(0, pos) : s;
}

// The escapes a desktop-entry string value may hold.
std::string unescape(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A lone backslash at the end is kept, and an escape not listed here yields its own
        // character, so "\;" gives ";".
        if (v[i] == '\\' && i + 1 < v.size()) {
            char c = v[++i];
            out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            out += v[i];
        }
    }
    return out;
}

long long stampOf(const fs::path& dir) {
    std::error_code ec;
    auto t = fs::last_write_time(dir, ec);
    // -1 stands for a folder that cannot be read, so its later appearance counts as a change.
    return ec ? -1 : static_cast<long long>(t.time_since_epoch().count());
}

}  // namespace

std::shared_ptr<DesktopEntries> DesktopEntries::shared() {
    // The initialiser runs once, even with several threads calling; later changes on disk need
    // refresh().
    static std::shared_ptr<DesktopEntries> entries = [] {
        auto e = std::make_shared<DesktopEntries>();
        e->load();
        return e;
    }();
    return entries;
}

// The user's folder goes first, as load() lets the earlier folder win. With only HOME=/home/u set,
// the list is /home/u/.local/share/applications, /usr/local/share/applications,
// /usr/share/applications.
std::vector<std::string> DesktopEntries::searchDirs() {
    std::vector<std::string> dirs;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome) {
        dirs.push_back(std::string(dataHome) + "/applications");
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dirs.push_back(std::string(home) + "/.local/share/applications");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ':')) {
        if (item.empty()) continue;
        std::string dir = item + "/applications";
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
    return dirs;
}

std::optional<std::string> DesktopEntries::idFromPath(const std::string& path) {
    fs::path p(path);
    if (p.extension() != ".desktop") return std::nullopt;
    // An entry under some ".../applications/" folder is named by its path below it.
    fs::path rel;
    bool found = false;
    for (auto it = p.begin(); it != p.end(); ++it) {
        if (found) rel /= *it;
        else if (*it == "applications") found = true;
    }
    // ".../applications/kde/foo.desktop" gives "kde-foo", the same id load() makes; a file outside
    // such a folder goes by its file name alone.
    std::string id = found && !rel.empty() ? rel.string() : p.filename().string();
    id.resize(id.size() - std::string(".desktop").size());
    std::replace(id.begin(), id.end(), '/', '-');
    if (id.empty()) return std::nullopt;
    return id;
}

std::optional<DesktopEntry> DesktopEntries::parse(const std::string& path, const std::string& id) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    DesktopEntry e;
    e.id = id;
    e.path = path;
    std::string line, type;
    bool inMain = false, hidden = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Other groups, such as actions, have Name and Icon keys of their own, which must not
            // overwrite the entry's.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        // Trimmed before unescaping, so a space written as "\s" at either end survives.
        std::string value = unescape(trim(line.substr(eq + 1)));
        // Name[ru] wins in whichever order the two Russian keys come; Name[ru_RU] only fills an
        // empty value.
        if (key == "Type") type = value;
        else if (key == "Name") e.name = value;
        else if (key == "Name[ru]" || (key == "Name[ru_RU]" && e.nameRu.empty())) e.nameRu = value;
        else if (key == "Icon") e.icon = value;
        else if (key == "StartupWMClass") e.startupWMClass = value;
        else if (key == "NoDisplay") e.noDisplay = value == "true";
        else if (key == "Terminal") e.terminal = value == "true";
        else if (key == "Categories") {
            e.categories = value;
            // The added semicolons make the search match a whole category, also at the start or
            // end of the list.
            e.terminalEmulator = (";" + value + ";").find(";TerminalEmulator;") != std::string::npos;
        }
        else if (key == "Hidden") hidden = value == "true";
    }
    if (type != "Application" || hidden) return std::nullopt;
    return e;
}

DesktopEntries::DesktopEntries(std::vector<std::string> dirs) : dirs_(std::move(dirs)) {}

void DesktopEntries::load() {
    std::map<std::string, DesktopEntry> byId;
    std::map<std::string, std::string> byWMClass;
    std::map<std::string, long long> stamps;
    std::set<std::string> seen;  // ids decided by an earlier folder, including hidden ones
    for (const std::string& dir : dirs_) {
        std::error_code ec;
        // A missing folder is stamped too, so refresh() notices when it is created.
        stamps[dir] = stampOf(dir);
        if (!fs::is_directory(dir, ec)) continue;
        std::vector<fs::path> files;
        for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // A folder's time tells only of its direct entries, so subfolders need stamps of their
            // own.
            if (it->is_directory(ec)) stamps[it->path().string()] = stampOf(it->path());
            else if (it->path().extension() == ".desktop") files.push_back(it->path());
        }
        // The walk has no fixed order; sorting settles which file wins when two in one folder give
        // the same id.
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            std::string rel = fs::relative(f, dir, ec).string();
            // 8 is the length of ".desktop".
            std::string id = rel.substr(0, rel.size() - 8);
            std::replace(id.begin(), id.end(), '/', '-');
            // Marked before parsing, so a hidden entry in the user's folder also masks the
            // system's entry of that id.
            if (!seen.insert(id).second) continue;
            if (auto e = parse(f.string(), id)) {
                // emplace keeps the first id found for a window class. This comes before the move
                // below, which takes the entry's strings.
                if (!e->startupWMClass.empty()) byWMClass.emplace(e->startupWMClass, id);
                byId.emplace(id, std::move(*e));
            }
        }
    }
    // Only the swap is locked: readers see the old or the new catalogue whole and do not wait for
    // the disk.
    std::lock_guard<std::mutex> g(m_);
    byId_ = std::move(byId);
    byWMClass_ = std::move(byWMClass);
    stamps_ = std::move(stamps);
}

void DesktopEntries::refresh() {
    std::map<std::string, long long> stamps;
    {
        std::lock_guard<std::mutex> g(m_);
        // Copied so that the folder checks below run without the lock.
        stamps = stamps_;
    }
    bool changed = false;
    for (const std::string& dir : dirs_) {
        // A folder without a stamp means load() has not run yet.
        if (!stamps.count(dir)) changed = true;
    }
    for (const auto& [dir, stamp] : stamps) {
        if (stampOf(dir) != stamp) changed = true;
    }
    if (changed) load();
}

std::optional<DesktopEntry> DesktopEntries::find(const std::string& id) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = byId_.find(id);
    if (it == byId_.end()) return std::nullopt;
    // Returns a copy, so the caller's entry outlives a reload.
    return it->second;
}

bool DesktopEntries::installed(const std::string& id) const {
    std::lock_guard<std::mutex> g(m_);
    return byId_.count(id) > 0;
}

std::vector<DesktopEntry> DesktopEntries::all() const {
    std::lock_guard<std::mutex> g(m_);
    std::vector<DesktopEntry> out;
    for (const auto& [id, e] : byId_) out.push_back(e);
    return out;
}

std::string DesktopEntries::name(const std::string& id, Lang lang) const {
    auto e = find(id);
    // An unknown id stands in for its own name, as resolve() may return ids the catalogue lacks.
    if (!e) return id;
    if (lang == Lang::ru && !e->nameRu.empty()) return e->nameRu;
    return e->name.empty() ? id : e->name;
}

QIcon DesktopEntries::icon(const std::string& id) const {
    auto e = find(id);
    if (!e || e->icon.empty()) return {};
    QString icon = QString::fromStdString(e->icon);
    // Icon holds either an absolute path or a name to look up in the icon theme.
    if (icon.startsWith('/')) return QIcon(icon);
    return QIcon::fromTheme(icon);
}

bool DesktopEntries::isTerminal(const std::optional<std::string>& id, const WindowIdentity& window) const {
    static const std::set<std::string> classes = {"xterm", "uxterm", "urxvt", "rxvt", "st", "st-256color",
                                                  "alacritty", "kitty", "foot", "footclient", "wezterm",
                                                  "org.wezfurlong.wezterm"};
    // The window's own names are checked first, so a listed terminal is recognised even without an
    // id or an entry.
    for (const std::string& name : {window.wmInstance, window.wmClass}) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (classes.count(lower)) return true;
    }
    if (!id) return false;
    std::lock_guard<std::mutex> g(m_);
    auto it = byId_.find(*id);
    return it != byId_.end() && it->second.terminalEmulator;
}

std::optional<std::string> DesktopEntries::resolve(const WindowIdentity& window) const {
    // The GTK and KDE hints name the application directly and are returned without a look in the
    // catalogue.
    if (!window.gtkApplicationId.empty()) return window.gtkApplicationId;
    if (!window.kdeDesktopFile.empty()) {
        std::string id = window.kdeDesktopFile;
        if (id.size() > 8 && id.ends_with(".desktop")) id.resize(id.size() - 8);
        return id;
    }
    std::string instance = stripHash(window.wmInstance);
    std::string cls = stripHash(window.wmClass);
    std::lock_guard<std::mutex> g(m_);
    // Declared window classes are tried before ids, and the instance before the class, as the more
    // specific of the two.
    for (const std::string& c : {instance, cls}) {
        if (c.empty()) continue;
        if (auto it = byWMClass_.find(c); it != byWMClass_.end()) return it->second;
    }
    // Exact spelling goes first, then lower case: class "Firefox" finds the entry "firefox".
    for (const std::string& c : {instance, cls, lower(instance), lower(cls)}) {
        if (!c.empty() && byId_.count(c)) return c;
    }
    // Nothing matched: the bare class still serves as an id, and nullopt is left for a window that
    // tells nothing.
    if (!cls.empty()) return cls;
    if (!instance.empty()) return instance;
    return std::nullopt;
}

}  // namespace zanifa
