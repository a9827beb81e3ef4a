#include "Prefs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "FileLog.h"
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

// A larger file is not settings (the real ones are a few kilobytes); reading it would only cost memory.
constexpr size_t maxFileBytes = 4 * 1024 * 1024;
// Deeper nesting is no settings either, and would take the recursive copy, comparison and
// writing of JSON values past the stack.
constexpr int maxDepth = 64;

// The file as read: its identity and its object (empty when missing or damaged). A damaged
// file is kept aside before anything replaces it.
struct Snapshot {
    FileId id;
    json object = json::object();
    bool damaged = false;
    // Exists but could not be read, or is no regular file (a FIFO, a device): never replaced.
    bool unreadable = false;
    int error = 0;  // why it is unreadable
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

// Whether arrays and objects nest deeper than the limit, told from the text alone (strings skipped).
bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Opens without waiting for a writer (a FIFO) and accepts only a regular file.
int openRegular(const std::string& path, struct stat& st, int& error) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISREG(st.st_mode) ? errno : EINVAL;
        close(fd);
        return -1;
    }
    return fd;
}

Snapshot readFile(const std::string& path) {
    Snapshot snap;
    struct stat st {};
    int fd = openRegular(path, st, snap.error);
    if (fd < 0) {
        snap.unreadable = snap.error != ENOENT && snap.error != ENOTDIR;
        if (snap.unreadable && stat(path.c_str(), &st) == 0) snap.id = FileId::of(st);
        return snap;
    }
    snap.id = FileId::of(st);
    std::string bytes;
    char buffer[65536];
    while (bytes.size() <= maxFileBytes) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            snap.unreadable = true;
            snap.error = errno;
            close(fd);
            return snap;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (bytes.size() > maxFileBytes || nestsDeeperThan(bytes, maxDepth)) {
        snap.damaged = true;
        return snap;
    }
    if (onlyWhitespace(bytes)) return snap;
    json parsed = json::parse(bytes, nullptr, false);
    if (parsed.is_object()) {
        snap.object = std::move(parsed);
    } else {
        snap.damaged = true;
    }
    return snap;
}

// Copies a damaged file next to it as settings.json.broken-<UTC time>, chunk by chunk, so its
// size does not matter.
bool keepAside(const std::string& path) {
    struct stat st {};
    int error = 0;
    int in = openRegular(path, st, error);
    if (in < 0) return false;
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    std::string base = path + ".broken-" + stamp;
    bool ok = false;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        ok = true;
        char buffer[65536];
        for (;;) {
            ssize_t n = read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            if (!writeAll(fd, std::string(buffer, static_cast<size_t>(n)))) {
                ok = false;
                break;
            }
        }
        ok = ok && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        if (!ok) unlink(name.c_str());
        break;
    }
    close(in);
    return ok;
}

// One key per line, each value on one line: readable, and never larger than a small factor of
// the data (indenting every level grows with the square of the depth).
std::string textOf(const json& object) {
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : object.items()) {
        text += first ? "\n  " : ",\n  ";
        first = false;
        text += json(key).dump(-1, ' ', false, json::error_handler_t::replace);
        text += ": ";
        text += value.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    text += first ? "}\n" : "\n}\n";
    return text;
}

// Where a write goes: the target of a symbolic link (a dotfile manager's), else the path itself.
std::string writeTarget(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (char* real = realpath(path.c_str(), nullptr)) {
        std::string target(real);
        free(real);
        return target;
    }
    // A link to a file not made yet: its target, relative to the link's folder.
    std::string target(PATH_MAX, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    if (target.front() != '/') target = path.substr(0, path.find_last_of('/') + 1) + target;
    return target;
}

// Writes the object to a temporary file beside the real file and renames it over that file
// (through a symbolic link to its target, keeping the link). Returns the inode of the new
// file, or 0 with errno set on failure.
ino_t replaceFile(const std::string& path, const json& object) {
    const std::string target = writeTarget(path);
    const std::string dir = target.substr(0, target.find_last_of('/'));
    mode_t mode = 0600;
    struct stat old {};
    if (target != path && stat(target.c_str(), &old) == 0) mode = old.st_mode & 07777;
    std::string text = textOf(object);
    std::string tmp = dir + "/.settings.json.XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, text) && fsync(fd) == 0 && fstat(fd, &st) == 0;
    int error = errno;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), target.c_str()) != 0) {
        error = ok ? errno : error;
        unlink(tmp.c_str());
        errno = error;
        return 0;
    }
    return st.st_ino;
}

// The top-level keys a change set or removed (none: removed).
using Changes = std::map<std::string, std::optional<json>>;

Changes changesBetween(const json& before, const json& after) {
    Changes changes;
    for (const auto& [key, value] : after.items()) {
        auto it = before.find(key);
        if (it == before.end() || *it != value) changes[key] = value;
    }
    for (const auto& [key, value] : before.items()) {
        if (!after.contains(key)) changes[key] = std::nullopt;
    }
    return changes;
}

void applyChanges(json& object, const Changes& changes) {
    for (const auto& [key, value] : changes) {
        if (value) object[key] = *value;
        else object.erase(key);
    }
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
    // This run's changes that could not be written: they apply over whatever the file holds
    // until a write succeeds.
    Changes unsaved;
    std::optional<SaveProblem> problem;
    bool linked = false;  // settings.json is a symbolic link, whose target the watch does not see
    bool ownFolder = false;  // a folder given by useFolder: its lock stays in it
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
        applyChanges(o, unsaved);
        object = std::move(o);
        config = configFrom(object);
        id = fileId;
        loaded = true;
    }

    void setUpWatch() {
        if (inotifyFd < 0) inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // A folder not made yet is not made for reading: until it exists every read looks again.
        if (inotifyFd < 0) return;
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
        } else if (!drainEvents() && !linked) {
            return false;
        }
        struct stat st {};
        linked = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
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

// The settings' cross-process lock: in $XDG_RUNTIME_DIR (one per settings file) when there is
// one, else beside the file. It is removed after use; a locker that finds its file replaced
// meanwhile locks the new one instead.
std::string lockPathFor(const std::string& settingsPath) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
        uint64_t hash = 1469598103934665603ull;
        for (unsigned char c : settingsPath) hash = (hash ^ c) * 1099511628211ull;
        char name[64];
        std::snprintf(name, sizeof name, "/zanifa-settings-%016llx.lock", static_cast<unsigned long long>(hash));
        return runtime + std::string(name);
    }
    return settingsPath + ".lock";
}

class FileLock {
public:
    explicit FileLock(std::string path) : path_(std::move(path)) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd_ < 0) return;
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
            struct stat held {}, named {};
            if (fstat(fd_, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
                held.st_dev == named.st_dev)
                return;
            close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ < 0) return;
        unlink(path_.c_str());
        close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    std::string path_;
    int fd_ = -1;
};

std::string reasonOf(int error) {
    return error == EINVAL ? std::string("not a regular file") : std::string(std::strerror(error));
}

// A failing write is logged once per run and problem; the settings window shows it for as long
// as it lasts.
void logOnce(const SaveProblem& problem) {
    static std::mutex m;
    static auto* logged = new std::vector<SaveProblem>;
    std::lock_guard<std::mutex> g(m);
    if (std::find(logged->begin(), logged->end(), problem) != logged->end()) return;
    logged->push_back(problem);
    FileLog log;
    log.write("settings not saved: " + problem.path + ": " + problem.reason);
    log.flush();
}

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
    Changes pending;
    bool ownFolder = false;
    {
        State& s = state();
        std::lock_guard<std::mutex> g(s.m);
        s.findPath();
        dir = s.dir;
        path = s.path;
        pending = s.unsaved;
        ownFolder = s.ownFolder;
    }
    const std::string lockPath = ownFolder ? path + ".lock" : lockPathFor(path);
    if (lockPath == path + ".lock") XdgDirs::makeDirs(dir);
    std::optional<SaveProblem> problem;
    bool notify = true;
    {
        FileLock lock(lockPath);
        Snapshot snap = readFile(path);
        json object = snap.object;
        applyChanges(object, pending);
        const json before = object;
        change(object);
        if (!object.is_object()) return;
        const Changes changes = changesBetween(before, object);
        if (changes.empty() && pending.empty() && !snap.damaged) return;

        int error = 0;
        ino_t ino = 0;
        errno = 0;
        if (snap.unreadable) error = snap.error ? snap.error : EIO;
        else if (!XdgDirs::makeDirs(dir)) error = errno ? errno : ENOTDIR;
        else if (snap.damaged && !keepAside(path)) error = errno ? errno : EIO;
        else if ((ino = replaceFile(path, object)) == 0) error = errno ? errno : EIO;

        State& s = state();
        std::lock_guard<std::mutex> g(s.m);
        if (s.path != path) return;
        if (error == 0) {
            s.unsaved.clear();
            s.problem.reset();
            struct stat st {};
            if (stat(path.c_str(), &st) == 0 && st.st_ino == ino) {
                s.apply(std::move(object), FileId::of(st));
            } else {
                s.loaded = false;  // another writer came in between; the next read finds its file
                notify = false;
            }
        } else {
            for (const auto& [key, value] : changes) s.unsaved[key] = value;
            s.problem = SaveProblem{path, reasonOf(error)};
            problem = s.problem;
            s.apply(std::move(snap.object), snap.id);
        }
    }
    if (problem) logOnce(*problem);
    if (notify) notifyObservers();
}

std::optional<SaveProblem> saveProblem() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    return s.problem;
}

void useFolder(const std::string& dir) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.dropWatch();
    s.dir = dir;
    s.path = dir + "/settings.json";
    s.pathKnown = true;
    s.ownFolder = true;
    s.unsaved.clear();
    s.problem.reset();
    s.loaded = false;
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
double timeout() { return std::clamp(getDouble("timeout", 15), minTimeout, maxTimeout); }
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
    s.ownFolder = false;
    s.dropWatch();
    s.unsaved.clear();
    s.problem.reset();
    s.apply(json::object(), FileId{});
    s.loaded = false;
}

}  // namespace Prefs
}  // namespace zanifa
