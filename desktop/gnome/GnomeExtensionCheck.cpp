/*
 * Finds out over D-Bus whether the running shell has the extension loaded in the version this
 * program expects and, if not, turns the cause into a log line and advice. gnomeExtensionState
 * asks the bus daemon whether the shell is there, then calls the extension's own Version method.
 * Only when that brings no matching answer does it ask the shell for the extension's state, look
 * for the files on disk, and hand both to gnomeExtensionAdvice. Each of these calls blocks for up
 * to 1000 ms, so a hanging shell can hold the caller for several seconds.
 */
#include "GnomeExtensionCheck.h"

#include <gio/gio.h>

#include "GnomeShellClient.h"
#include "L10n.h"
#include "SessionBus.h"

namespace zanifa {
namespace {

// Serves as both the directory name on disk and the argument of GetExtensionInfo. The enable
// command in gnomeExtensionAdvice spells it out again, so the two must change together.
constexpr const char* kUuid = "zanifa@zanifa.app";

// A call to GNOME Shell; the reply, or null.
GVariant* callShell(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                    GVariant* arguments, const char* replyType) {
    // A floating `arguments` is consumed by the call, so callers don't free it; a non-null reply
    // is theirs to unref. A reply of another type than `replyType` counts as an error and gives
    // null too.
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.gnome.Shell", path, interface, method, arguments,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000,
                                                  nullptr, &err);
    if (err) g_error_free(err);
    return reply;
}

// The bus daemon answers this, not the shell, so a busy shell still counts as present. A failed
// call reads as absent.
bool shellOnBus(GDBusConnection* bus) {
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.gnome.Shell"), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &err);
    if (err) g_error_free(err);
    // g_variant_get writes a whole gboolean, which is wider than bool, so the variable must have
    // that type.
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// Looks in the user's data directory first, then in each system one, and stops at the first
// metadata.json.
bool filesInstalled() {
    std::vector<std::string> dirs = {g_get_user_data_dir()};
    for (const char* const* d = g_get_system_data_dirs(); *d; ++d) dirs.emplace_back(*d);
    for (const auto& dir : dirs) {
        gchar* path = g_build_filename(dir.c_str(), "gnome-shell", "extensions", kUuid, "metadata.json", nullptr);
        const bool there = g_file_test(path, G_FILE_TEST_EXISTS);
        g_free(path);
        if (there) return true;
    }
    return false;
}

}  // namespace

// The empty state is dealt with first because the later branches dereference it; `installed`
// matters only there. States 2 and 6, like any other number not listed, end in the last branch.
GnomeExtensionState gnomeExtensionAdvice(std::optional<int> state, bool installed) {
    const std::string enable = "gnome-extensions enable zanifa@zanifa.app";
    GnomeExtensionState s;
    // Both halves of the advice go through L10n::pick, so each text passed in must continue the
    // sentence begun here. `why` stays English.
    const auto say = [&](std::string why, const std::string& en, const std::string& ru) {
        s.why = std::move(why);
        s.advice = L10n::pick("Zanifa's GNOME Shell extension ", "Расширение Занифы для GNOME Shell ") + L10n::pick(en, ru);
    };
    if (!state && !installed) {
        say("the extension is not installed",
            "is not installed. Install it (the Debian package, or cmake --install), "
            "log out and back in once (GNOME loads a new extension only at login), then run " + enable + ".",
            "не установлено. Установите его (пакет Debian или cmake --install), "
            "один раз выйдите из сеанса и войдите снова (GNOME загружает новое расширение только при входе), "
            "затем выполните " + enable + ".");
    } else if (!state) {
        say("the extension was installed after the session began",
            "was installed after this session began. Log out and back in once "
            "(GNOME loads a new extension only at login), then run " + enable + ".",
            "установлено уже после начала сеанса. Один раз выйдите из сеанса и "
            "войдите снова (GNOME загружает новое расширение только при входе), затем выполните " + enable + ".");
    } else if (*state == 3) {
        say("the extension failed to start",
            "failed to start (journalctl /usr/bin/gnome-shell tells why).",
            "не запустилось (причина — в journalctl /usr/bin/gnome-shell).");
    } else if (*state == 4) {
        say("the extension does not support this GNOME Shell",
            "does not support this version of GNOME Shell.",
            "не поддерживает эту версию GNOME Shell.");
    } else if (*state == 1) {
        // An enabled extension gets here because gnomeExtensionState asks for advice only after
        // Version gave no matching answer.
        say("an older extension is loaded",
            "is running in an older version. Log out and back in once to load the new one.",
            "запущено в старой версии. Один раз выйдите из сеанса и войдите снова, "
            "чтобы загрузить новую.");
    } else {
        say("the extension is not enabled", "is off. Run " + enable + ".",
            "выключено. Выполните " + enable + ".");
    }
    return s;
}

std::optional<GnomeExtensionState> gnomeExtensionState() {
    // Comes before g_bus_get_sync, which may launch a bus by itself when none is found.
    if (!sessionBusReachable()) return std::nullopt;
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        if (err) g_error_free(err);
        return std::nullopt;
    }
    // The shared connection would otherwise end the process when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    std::optional<GnomeExtensionState> result;
    if (shellOnBus(bus)) {
        // From here on the result is non-empty: the shell is there, whatever the extension says.
        result.emplace();
        if (GVariant* v = callShell(bus, "/app/zanifa/Shell", "app.zanifa.Shell", "Version", nullptr, "(s)")) {
            const gchar* version = nullptr;
            // "&s" borrows the string from `v`, so the comparison has to come before the unref.
            g_variant_get(v, "(&s)", &version);
            result->answers = version && std::string(version) == GnomeShellClient::kVersion;
            g_variant_unref(v);
        }
        if (!result->answers) {
            std::optional<int> state;
            if (GVariant* info = callShell(bus, "/org/gnome/Shell", "org.gnome.Shell.Extensions", "GetExtensionInfo",
                                           g_variant_new("(s)", kUuid), "(a{sv})")) {
                GVariant* dict = g_variant_get_child_value(info, 0);
                double value = 0;
                // The state is read as a double: 2.0 becomes 2 and leads to the advice to enable.
                // If the key is missing or has another type, `state` stays empty, as for an
                // extension the shell doesn't know.
                if (g_variant_lookup(dict, "state", "d", &value)) state = int(value);
                g_variant_unref(dict);
                g_variant_unref(info);
            }
            *result = gnomeExtensionAdvice(state, filesInstalled());
        }
    }
    g_object_unref(bus);
    return result;
}

}  // namespace zanifa
