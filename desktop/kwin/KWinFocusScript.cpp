/*
 * Has KWin report the active window. load() fills our bus name into a copy of the script, exports
 * an object for it to call, and only then has KWin load and start it, so that the first report
 * finds a receiver. Each report reaches onCall() on the bus thread as JSON, is checked and turned
 * into a KWinWindow, and goes to the callback. The bus is held by reference and must outlive the
 * object.
 */
#include "KWinFocusScript.h"

#include <fstream>
#include <gio/gio.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

#include "KWinBus.h"

namespace zanifa {
namespace {

// Only @SERVICE@ is filled into the script, so this path and the interface below must stay equal
// to what the script itself names.
constexpr const char* objectPath = "/app/zanifa/KWinFocus";
constexpr const char* introspection =
    "<node><interface name='app.zanifa.KWinFocus'>"
    "<method name='activated'><arg type='s' name='window' direction='in'/></method>"
    "</interface></node>";

// A report is a few short strings and numbers; anything longer is not from our script.
constexpr size_t maxReport = 8192;

// Whether a script of that name was loaded; a call that fails counts as no.
bool unload(KWinBus& bus, const std::string& plugin) {
    GVariant* r = bus.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                           g_variant_new("(s)", plugin.c_str()), "(b)");
    if (!r) return false;
    gboolean was = FALSE;
    g_variant_get(r, "(b)", &was);
    g_variant_unref(r);
    return was;
}

}  // namespace

std::string KWinFocusScript::installedScript() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    std::string path(exe, static_cast<size_t>(n));
    // Leaves the program's directory: /usr/bin/prog becomes /usr/bin, and the result is
    // /usr/bin/../share/zanifa/kwin/focus-reporter.js.
    path.erase(path.rfind('/'));
    return path + "/../share/zanifa/kwin/focus-reporter.js";
}

bool KWinFocusScript::unloadStale(KWinBus& bus) { return unload(bus, pluginName); }

std::unique_ptr<KWinFocusScript> KWinFocusScript::load(KWinBus& bus, const std::string& scriptPath,
                                                       const std::string& runtimeDir,
                                                       std::function<void(const KWinWindow&)> onActivated,
                                                       std::string* error, const std::string& plugin) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<KWinFocusScript> {
        if (error) *error = why;
        return nullptr;
    };
    std::optional<std::string> kwin = bus.owner("org.kde.KWin");
    if (!kwin) return fail("KWin is not on the session bus");
    std::ifstream in(scriptPath);
    if (!in) return fail("cannot read " + scriptPath);
    std::stringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    std::string name = bus.uniqueName();
    // Replaces each occurrence; 9 is the length of the placeholder. A unique name such as :1.42
    // does not contain it, so the loop ends.
    for (size_t at; (at = script.find("@SERVICE@")) != std::string::npos;) script.replace(at, 9, name);

    // From here on a failure destroys `s`, whose destructor unloads the plugin, withdraws the
    // object and deletes the copy.
    std::unique_ptr<KWinFocusScript> s(new KWinFocusScript(bus));
    s->onActivated_ = std::move(onActivated);
    s->kwin_ = *kwin;
    s->plugin_ = plugin;
    // The process id keeps two running instances from overwriting each other's copy, as in
    // zanifa-focus-4321.js.
    s->copy_ = runtimeDir + "/" + plugin + "-" + std::to_string(getpid()) + ".js";
    {
        // The inner scope closes the file, and so writes out its buffer, before KWin is given the
        // path.
        std::ofstream out(s->copy_, std::ios::trunc);
        out << script;
        if (!out) return fail("cannot write " + s->copy_);
    }

    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
            const char* json = nullptr;
            g_variant_get(parameters, "(&s)", &json);
            static_cast<KWinFocusScript*>(data)->onCall(sender ? sender : "", json);
            // Answered even when onCall() ignored the report, so that the sender does not wait for
            // a timeout.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    // Registered on the bus thread, since GDBus delivers method calls in the context that was the
    // default at registration.
    bus.run([&] {
        s->registration_ = g_dbus_connection_register_object(bus.connection(), objectPath, node->interfaces[0],
                                                             &vtable, s.get(), nullptr, nullptr);
    });
    g_dbus_node_info_unref(node);
    if (!s->registration_) return fail("cannot export " + std::string(objectPath));

    // A script left under this name by an earlier run would report to a bus name that is gone, so
    // it makes way first.
    unload(bus, plugin);
    std::string why;
    GVariant* r = bus.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                           g_variant_new("(ss)", s->copy_.c_str(), plugin.c_str()), "(i)", &why);
    if (!r) return fail("KWin did not load the script: " + why);
    gint32 id = -1;
    g_variant_get(r, "(i)", &id);
    g_variant_unref(r);
    if (id < 0) return fail("KWin refused the script " + s->copy_);
    // start() runs every loaded script not running yet; the script's own object path differs
    // between KWin versions.
    r = bus.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start", nullptr, nullptr, &why);
    if (!r) return fail("KWin did not run the script: " + why);
    g_variant_unref(r);
    return s;
}

KWinFocusScript::~KWinFocusScript() {
    // Unloading first stops new reports. Unregistering on the bus thread then waits out an
    // onCall() in progress, so none uses the members while they are destroyed.
    unload(bus_, plugin_);
    if (registration_) bus_.run([&] { g_dbus_connection_unregister_object(bus_.connection(), registration_); });
    if (!copy_.empty()) unlink(copy_.c_str());
}

// Bus thread.
void KWinFocusScript::onCall(const std::string& sender, const std::string& json) {
    // Anyone on the bus can call us; only KWin speaks for the focus.
    if (sender != kwin_ || json.size() > maxReport) return;
    // With exceptions off, malformed JSON gives a discarded value, which is not an object and is
    // dropped below. A throw here would have to pass through GLib's C frames.
    nlohmann::json report = nlohmann::json::parse(json, nullptr, false);
    if (!report.is_object()) return;
    KWinWindow w;
    auto text = [&](const char* key) {
        auto it = report.find(key);
        return it != report.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    w.resourceClass = text("resourceClass");
    w.resourceName = text("resourceName");
    w.desktopFileName = text("desktopFileName");
    w.id = text("id");
    auto numberIn = [](const nlohmann::json& object, const char* key) {
        auto it = object.find(key);
        if (it == object.end() || !it->is_number()) return 0;
        double v = it->get<double>();
        // The range is checked before the cast because converting a double that does not fit an
        // int is undefined. 1919.6 becomes 1919, while 2000000 becomes 0.
        return v > -1e6 && v < 1e6 ? static_cast<int>(v) : 0;
    };
    auto number = [&](const char* key) { return numberIn(report, key); };
    w.pid = number("pid");
    w.x = number("x");
    w.y = number("y");
    w.width = number("width");
    w.height = number("height");
    auto output = report.find("output");
    if (output != report.end() && output->is_object()) {
        w.output.x = numberIn(*output, "x");
        w.output.y = numberIn(*output, "y");
        w.output.width = numberIn(*output, "width");
        w.output.height = numberIn(*output, "height");
    }
    // resourceName alone is not enough to tell the application, so such a report does not reach
    // the callback.
    if (w.resourceClass.empty() && w.desktopFileName.empty()) return;
    if (onActivated_) onActivated_(w);
}

}  // namespace zanifa
