#include "KWinShortcuts.h"

#include <cctype>
#include <gio/gio.h>
#include <sstream>

#include "KWinBus.h"

namespace zanifa {
namespace {

constexpr const char* service = "org.kde.kglobalaccel";
constexpr const char* path = "/kglobalaccel";
constexpr const char* interface = "org.kde.KGlobalAccel";

// kglobalaccel's setShortcut flags: the action is present now, and the keys given are the ones
// to use (not what its settings file remembers).
constexpr uint32_t setPresent = 2;
constexpr uint32_t noAutoloading = 4;

// Qt's key codes and modifier bits.
constexpr int keyEscape = 0x01000000;
constexpr int keyReturn = 0x01000004;
constexpr int keyEnter = 0x01000005;
constexpr int keyF1 = 0x01000030;
constexpr int shiftModifier = 0x02000000;
constexpr int controlModifier = 0x04000000;
constexpr int altModifier = 0x08000000;
constexpr int metaModifier = 0x10000000;

std::string actionName(const std::string& key) { return "hold " + key; }

// kglobalaccel's action id: component, action, and their names for the user.
GVariant* actionId(const std::string& action, const std::string& label) {
    const char* parts[] = {KWinShortcuts::component, action.c_str(), KWinShortcuts::componentLabel,
                           label.c_str()};
    return g_variant_new_strv(parts, 4);
}

std::chrono::microseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

namespace kwinkeys {

std::optional<int> qtKey(const std::string& key) {
    std::vector<std::string> parts;
    std::stringstream in(key);
    for (std::string part; std::getline(in, part, '+');) parts.push_back(part);
    if (parts.empty() || parts.back().empty()) return std::nullopt;
    int code = 0;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& m = parts[i];
        if (m == "Shift") code |= shiftModifier;
        else if (m == "Ctrl" || m == "Control") code |= controlModifier;
        else if (m == "Mod1" || m == "Alt") code |= altModifier;
        else if (m == "Mod4" || m == "Super" || m == "Meta") code |= metaModifier;
        else return std::nullopt;
    }
    const std::string& name = parts.back();
    if (name == "Return") return code | keyReturn;
    if (name == "KP_Enter") return code | keyEnter;
    if (name == "Escape") return code | keyEscape;
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return code | std::toupper(static_cast<unsigned char>(name[0]));  // Qt::Key_A is 'A'
    if (name.size() >= 2 && name[0] == 'F' && name.find_first_not_of("0123456789", 1) == std::string::npos) {
        int n = std::stoi(name.substr(1));
        if (n >= 1 && n <= 35) return code | (keyF1 + n - 1);
    }
    return std::nullopt;
}

namespace {
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

std::string shown(const std::string& key) {
    for (const auto& [name, spoken] : {std::pair<std::string, std::string>{"Return", "Enter"},
                                       {"KP_Enter", "keypad Enter"},
                                       {"Escape", "Esc"}})
        if (endsWith(key, name)) return key.substr(0, key.size() - name.size()) + spoken;
    return key;
}

std::string label(const std::string& key) {
    if (shown(key) != key) return "Zanifa: hold " + shown(key) + " while fixing";
    return "Zanifa: fix the selection (" + key + ")";
}

}  // namespace kwinkeys

std::unique_ptr<KWinShortcuts> KWinShortcuts::create(KWinBus& bus, Handlers handlers, std::string* error) {
    if (!bus.owner(service)) {
        if (error) *error = "kglobalaccel is not running";
        return nullptr;
    }
    cleanStale(bus);
    std::unique_ptr<KWinShortcuts> s(new KWinShortcuts(bus, std::move(handlers)));
    std::string componentPath = std::string("/component/") + component;
    s->subscription_ = bus.subscribe(
        service, "org.kde.kglobalaccel.Component", nullptr, componentPath.c_str(),
        [self = s.get()](const char* member, GVariant* parameters) {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssx)"))) return;
            const char* comp = nullptr;
            const char* action = nullptr;
            gint64 time = 0;
            g_variant_get(parameters, "(&s&sx)", &comp, &action, &time);
            if (std::string(comp) == component) self->onSignal(member, action);
        });
    return s;
}

KWinShortcuts::KWinShortcuts(KWinBus& bus, Handlers handlers) : bus_(bus), handlers_(std::move(handlers)) {}

KWinShortcuts::~KWinShortcuts() {
    releaseAll();
    if (subscription_) bus_.unsubscribe(subscription_);
    cleanStale(bus_);
}

int KWinShortcuts::cleanStale(KWinBus& bus) {
    const char* comp[] = {component};
    GVariant* reply = bus.call(service, path, interface, "allActionsForComponent",
                               g_variant_new("(@as)", g_variant_new_strv(comp, 1)), "(aas)");
    if (!reply) return 0;
    int found = 0;
    GVariantIter* actions = nullptr;
    g_variant_get(reply, "(aas)", &actions);
    GVariant* id = nullptr;
    while (g_variant_iter_loop(actions, "@as", &id)) {
        gsize n = 0;
        const gchar** parts = g_variant_get_strv(id, &n);
        if (n >= 2) {
            ++found;
            GVariant* r = bus.call(service, path, interface, "setInactive", g_variant_new("(@as)", id), nullptr);
            if (r) g_variant_unref(r);
            r = bus.call(service, path, interface, "unregister",
                                   g_variant_new("(ss)", parts[0], parts[1]), "(b)");
            if (r) g_variant_unref(r);
        }
        g_free(parts);
    }
    g_variant_iter_free(actions);
    g_variant_unref(reply);
    return found;
}

KWinShortcuts::Hold KWinShortcuts::hold(const std::string& key) {
    std::optional<int> code = kwinkeys::qtKey(key);
    if (!code) return Hold::failed;
    std::string action = actionName(key);
    std::string label = kwinkeys::label(key);
    bool fresh;
    {
        std::lock_guard lock(mutex_);
        fresh = registered_.insert(key).second;
    }
    if (fresh) {
        GVariant* r = bus_.call(service, path, interface, "doRegister",
                                g_variant_new("(@as)", actionId(action, label)), nullptr);
        if (!r) {
            std::lock_guard lock(mutex_);
            registered_.erase(key);
            return Hold::failed;
        }
        g_variant_unref(r);
    }
    int32_t keys[] = {*code};
    auto start = std::chrono::steady_clock::now();
    GVariant* reply = bus_.call(
        service, path, interface, "setShortcut",
        g_variant_new("(@as@aiu)", actionId(action, label),
                      g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, keys, 1, sizeof(int32_t)),
                      setPresent | noAutoloading),
        "(ai)");
    lastHold_ = since(start);
    if (!reply) return Hold::failed;
    GVariant* given = g_variant_get_child_value(reply, 0);
    gsize n = 0;
    const int32_t* got = static_cast<const int32_t*>(g_variant_get_fixed_array(given, &n, sizeof(int32_t)));
    bool ours = false;
    for (gsize i = 0; i < n; ++i) ours = ours || got[i] == *code;
    g_variant_unref(given);
    g_variant_unref(reply);
    return ours ? Hold::held : Hold::refused;
}

void KWinShortcuts::release(const std::string& key) {
    auto start = std::chrono::steady_clock::now();
    GVariant* r = bus_.call(service, path, interface, "setInactive",
                            g_variant_new("(@as)", actionId(actionName(key), kwinkeys::label(key))), nullptr);
    lastRelease_ = since(start);
    if (r) g_variant_unref(r);
}

bool KWinShortcuts::set(const std::set<std::string>& keys) {
    std::set<std::string> current = held();
    for (const std::string& key : current)
        if (!keys.count(key)) {
            release(key);
            std::lock_guard lock(mutex_);
            held_.erase(key);
        }
    bool all = true;
    for (const std::string& key : keys) {
        if (current.count(key)) continue;
        Hold result = hold(key);
        if (result == Hold::held) {
            std::lock_guard lock(mutex_);
            held_.insert(key);
            refused_.erase(key);
            continue;
        }
        all = false;
        // A key not given to us must not stay half-registered as present.
        release(key);
        if (result != Hold::refused) continue;
        {
            std::lock_guard lock(mutex_);
            refused_.insert(key);
        }
        if (handlers_.refused) handlers_.refused(key);
    }
    return all;
}

std::set<std::string> KWinShortcuts::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::set<std::string> KWinShortcuts::refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

void KWinShortcuts::releaseAll() {
    std::set<std::string> keys;
    {
        std::lock_guard lock(mutex_);
        keys = registered_;
        held_.clear();
    }
    for (const std::string& key : keys) release(key);
}

void KWinShortcuts::forget() {
    std::lock_guard lock(mutex_);
    held_.clear();
    registered_.clear();
}

void KWinShortcuts::onSignal(const char* member, const std::string& action) {
    std::string prefix = actionName("");
    if (action.compare(0, prefix.size(), prefix) != 0) return;
    std::string key = action.substr(prefix.size());
    if (std::string(member) == "globalShortcutPressed") {
        if (!down_.insert(key).second) return;  // autorepeat
        if (handlers_.pressed) handlers_.pressed(key);
    } else if (std::string(member) == "globalShortcutReleased") {
        if (!down_.erase(key)) return;
        if (handlers_.released) handlers_.released(key);
    }
}

}  // namespace zanifa
