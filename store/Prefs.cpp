#include "Prefs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>

#include "PromptPresets.h"
#include "ShortcutGate.h"
#include "XdgDirs.h"

namespace zanifa {

const std::vector<std::string>& defaultApps() {
    static const std::vector<std::string> apps{
        "org.telegram.desktop",   "com.rtosta.zapzap", "com.slack.Slack",  "slack",
        "com.discordapp.Discord", "discord",           "org.signal.Signal", "signal-desktop",
        "im.riot.Riot",           "element-desktop",
    };
    return apps;
}

namespace Prefs {
namespace {

using nlohmann::json;

// What identifies one version of the file on disk. Writers replace the file by rename, so the
// inode changes with every write; size and times catch editors that rewrite in place.
struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static FileId of(const struct stat& st) {
        return FileId{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileId& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// The file as read: its identity, its object (empty when missing or damaged), and its bytes when
// it is damaged, so they can be kept aside before anything replaces them.
struct Snapshot {
    FileId id;
    json object = json::object();
    bool damaged = false;
    bool unreadable = false;  // exists but could not be read: must not be overwritten
    std::string bytes;
};

bool readBoolFrom(const json& o, const char* key, bool fallback) {
    auto it = o.find(key);
    return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::optional<int64_t> readIntFrom(const json& o, const std::string& key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() &&
        it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return it->get<int64_t>();
}

std::optional<double> readDoubleFrom(const json& o, const std::string& key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<std::string> readStringFrom(const json& o, const std::string& key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::vector<std::string>> readStringListFrom(const json& o, const std::string& key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> list;
    list.reserve(it->size());
    for (const auto& v : *it) {
        if (!v.is_string()) return std::nullopt;
        list.push_back(v.get<std::string>());
    }
    return list;
}

FlowConfig configFrom(const json& o) {
    FlowConfig c;
    c.enabled = readBoolFrom(o, "enabled", true);
    c.autoOn = readBoolFrom(o, "autoOn", true);
    c.minWords = readIntFrom(o, "minWords").value_or(4);
    auto trigger = readStringFrom(o, "trigger");
    c.trigger = trigger && *trigger == "shortcut" ? Trigger::shortcut : Trigger::enter;
    c.shortcut.keyCode = readIntFrom(o, "shortcutKeyCode").value_or(Shortcut::defaultKeyCode);
    c.shortcut.mods = Mods(readIntFrom(o, "shortcutModifiers").value_or(Shortcut::defaultMods));
    auto apps = readStringListFrom(o, "apps");
    const auto& listed = apps ? *apps : defaultApps();
    c.apps.insert(listed.begin(), listed.end());
    if (auto disabled = readStringListFrom(o, "appsDisabled")) {
        for (const auto& id : *disabled) c.apps.erase(id);
    }
    c.answerGuard = readBoolFrom(o, "answerGuard", true);
    // A missing prompt is the default one; either language's text of a preset is that preset.
    c.prompt = promptKind(readStringFrom(o, "prompt").value_or(defaultPromptEn()));
    return c;
}

std::string configDir() {
    return XdgDirs::base("XDG_CONFIG_HOME", "/.config") + "/zanifa";
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool onlyWhitespace(const std::string& bytes) {
    return bytes.find_first_not_of(" \t\r\n") == std::string::npos;
}

Snapshot readFile(const std::string& path) {
    Snapshot snap;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        snap.unreadable = errno != ENOENT && errno != ENOTDIR;
        return snap;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        snap.unreadable = true;
        return snap;
    }
    snap.id = FileId::of(st);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            snap.unreadable = true;
            close(fd);
            return snap;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (onlyWhitespace(bytes)) return snap;
    json parsed = json::parse(bytes, nullptr, false);
    if (parsed.is_object()) {
        snap.object = std::move(parsed);
    } else {
        snap.damaged = true;
        snap.bytes = std::move(bytes);
    }
    return snap;
}

// Keeps the bytes of a damaged file next to it as settings.json.broken-<UTC time>.
bool keepAside(const std::string& path, const std::string& bytes) {
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    std::string base = path + ".broken-" + stamp;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        bool ok = writeAll(fd, bytes) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        if (!ok) unlink(name.c_str());
        return ok;
    }
    return false;
}

// Writes the object to a temporary file in the same folder and renames it over the settings.
// Returns the inode of the new file, or 0 on failure.
ino_t replaceFile(const std::string& dir, const std::string& path, const json& object) {
    std::string text = object.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    std::string tmp = dir + "/.settings.json.XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, text) && fsync(fd) == 0 && fstat(fd, &st) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return 0;
    }
    return st.st_ino;
}

struct State {
    std::mutex m;  // guards everything below
    bool pathKnown = false;
    std::string dir;
    std::string path;
    bool loaded = false;
    FileId id;
    json object = json::object();
    FlowConfig config = configFrom(json::object());
    // Changes in the settings folder, read without blocking: a read looks at the file only
    // after something happened to it. Without a watch every read compares the file's identity.
    int inotifyFd = -1;
    int watch = -1;

    void findPath() {
        if (pathKnown) return;
        dir = configDir();
        path = dir + "/settings.json";
        pathKnown = true;
    }

    void apply(json o, const FileId& fileId) {
        object = std::move(o);
        config = configFrom(object);
        id = fileId;
        loaded = true;
    }

    void setUpWatch() {
        if (inotifyFd < 0) inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd < 0 || !XdgDirs::makeDirs(dir)) return;
        watch = inotify_add_watch(inotifyFd, dir.c_str(),
                                  IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    }

    void dropWatch() {
        if (inotifyFd >= 0) close(inotifyFd);
        inotifyFd = -1;
        watch = -1;
    }

    // True when the file may have changed since the last look.
    bool drainEvents() {
        if (watch < 0) {
            setUpWatch();
            return true;
        }
        bool touched = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                p += sizeof(inotify_event) + event->len;
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) {
                    touched = true;
                    if (!(event->mask & IN_Q_OVERFLOW)) {
                        if (event->wd == watch) inotify_rm_watch(inotifyFd, watch);
                        watch = -1;
                    }
                } else if (event->len > 0 && std::strcmp(event->name, "settings.json") == 0) {
                    touched = true;
                }
            }
        }
        return touched;
    }

    // The file is read and parsed only when it is not the version in memory. Returns true when
    // a version already seen was replaced by another one.
    bool refresh() {
        findPath();
        if (!loaded) {
            setUpWatch();  // before reading, so a change made meanwhile is not missed
        } else if (!drainEvents()) {
            return false;
        }
        struct stat st {};
        FileId now = stat(path.c_str(), &st) == 0 ? FileId::of(st) : FileId{};
        if (loaded && now == id) return false;
        Snapshot snap = readFile(path);
        bool noticed = loaded;
        apply(std::move(snap.object), snap.id);
        return noticed;
    }
};

// Never destroyed: the tap thread may still read while the process exits.
State& state() {
    static State* s = new State;
    return *s;
}

std::mutex& writeMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

struct Observers {
    std::mutex m;
    int nextId = 1;
    std::map<int, std::function<void()>> list;
};

Observers& observers() {
    static Observers* o = new Observers;
    return *o;
}

void notifyObservers() {
    std::vector<std::function<void()>> toCall;
    {
        Observers& o = observers();
        std::lock_guard<std::mutex> g(o.m);
        for (auto& [id, f] : o.list) toCall.push_back(f);
    }
    for (auto& f : toCall) f();
}

template <class F>
auto read(F&& f) {
    State& s = state();
    bool noticed;
    std::unique_lock<std::mutex> g(s.m);
    noticed = s.refresh();
    auto result = f(s);
    g.unlock();
    if (noticed) notifyObservers();
    return result;
}

class FileLock {
public:
    explicit FileLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ < 0) return;
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

}  // namespace

std::string filePath() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.findPath();
    return s.path;
}

bool getBool(const std::string& key, bool fallback) {
    return read([&](State& s) { return readBoolFrom(s.object, key.c_str(), fallback); });
}

int64_t getInt(const std::string& key, int64_t fallback) {
    return read([&](State& s) { return readIntFrom(s.object, key).value_or(fallback); });
}

double getDouble(const std::string& key, double fallback) {
    return read([&](State& s) { return readDoubleFrom(s.object, key).value_or(fallback); });
}

std::optional<std::string> getString(const std::string& key) {
    return read([&](State& s) { return readStringFrom(s.object, key); });
}

std::optional<std::vector<std::string>> getStringList(const std::string& key) {
    return read([&](State& s) { return readStringListFrom(s.object, key); });
}

std::optional<nlohmann::json> getJSON(const std::string& key) {
    return read([&](State& s) -> std::optional<json> {
        auto it = s.object.find(key);
        if (it == s.object.end()) return std::nullopt;
        return *it;
    });
}

bool contains(const std::string& key) {
    return read([&](State& s) { return s.object.contains(key); });
}

void update(const std::function<void(nlohmann::json& object)>& change) {
    std::lock_guard<std::mutex> w(writeMutex());
    std::string dir, path;
    {
        State& s = state();
        std::lock_guard<std::mutex> g(s.m);
        s.findPath();
        dir = s.dir;
        path = s.path;
    }
    if (!XdgDirs::makeDirs(dir)) return;
    bool wrote = false;
    {
        FileLock lock(path + ".lock");
        Snapshot snap = readFile(path);
        if (snap.unreadable) return;
        json object = snap.object;
        change(object);
        if (!object.is_object()) return;
        if (object == snap.object && !snap.damaged) return;
        if (snap.damaged && !keepAside(path, snap.bytes)) return;
        ino_t ino = replaceFile(dir, path, object);
        State& s = state();
        std::lock_guard<std::mutex> g(s.m);
        struct stat st {};
        if (ino != 0 && stat(path.c_str(), &st) == 0 && st.st_ino == ino && s.path == path) {
            s.apply(std::move(object), FileId::of(st));
            wrote = true;
        } else {
            s.loaded = false;
        }
    }
    if (wrote) notifyObservers();
}

void set(const std::string& key, const nlohmann::json& value) {
    update([&](json& o) { o[key] = value; });
}

void remove(const std::string& key) {
    update([&](json& o) { o.erase(key); });
}

bool enabled() { return getBool("enabled", true); }
bool autoOn() { return getBool("autoOn", true); }
int64_t minWords() { return getInt("minWords", 4); }
Trigger trigger() { return getString("trigger") == "shortcut" ? Trigger::shortcut : Trigger::enter; }
int64_t shortcutKeyCode() { return getInt("shortcutKeyCode", Shortcut::defaultKeyCode); }
int64_t shortcutModifiers() { return getInt("shortcutModifiers", Shortcut::defaultMods); }
double temperature() { return getDouble("temperature", 0.2); }
double timeout() { return getDouble("timeout", 15); }
std::string baseURL() { return getString("baseURL").value_or("https://openrouter.ai/api/v1"); }
std::string model() { return getString("model").value_or("google/gemini-2.5-flash-lite"); }
std::vector<std::string> apps() { return getStringList("apps").value_or(defaultApps()); }
std::vector<std::string> appsDisabled() { return getStringList("appsDisabled").value_or(std::vector<std::string>{}); }

bool answerGuard() { return getBool("answerGuard", true); }

std::string prompt() {
    auto stored = getString("prompt");
    if (!stored || isDefaultPrompt(*stored)) return defaultPrompt();
    return *stored;
}

void setPrompt(const std::string& value) {
    if (isDefaultPrompt(value)) {
        remove("prompt");
    } else {
        set("prompt", value);
    }
}

FlowConfig flowConfig() {
    FlowConfig c = read([](State& s) { return s.config; });
    c.shortcutPaused = ShortcutGate::flag();
    return c;
}

int addObserver(std::function<void()> observer) {
    Observers& o = observers();
    std::lock_guard<std::mutex> g(o.m);
    int id = o.nextId++;
    o.list.emplace(id, std::move(observer));
    return id;
}

void removeObserver(int id) {
    Observers& o = observers();
    std::lock_guard<std::mutex> g(o.m);
    o.list.erase(id);
}

void resetForTesting() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.pathKnown = false;
    s.dropWatch();
    s.apply(json::object(), FileId{});
    s.loaded = false;
}

}  // namespace Prefs
}  // namespace zanifa
