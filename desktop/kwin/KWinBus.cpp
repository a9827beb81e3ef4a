/*
 * Holds a private GDBus connection to the session bus and a GLib main loop for it on its own
 * thread. Method calls block whichever thread makes them, while subscriptions go through run() to
 * the loop's thread, because GDBus delivers a signal in the context that was the thread's default
 * when it was subscribed. Teardown has a fixed order: flush, stop and join the loop, close the
 * connection, then drain what is left in the context.
 */
#include "KWinBus.h"

#include <condition_variable>
#include <gio/gio.h>

namespace zanifa {
namespace {

// Heap box that GDBus carries as user data. The free function given in subscribe() deletes it, so
// it outlives every delivery.
struct Subscription {
    std::function<void(const char*, GVariant*)> handler;
};

void onSignal(GDBusConnection*, const char*, const char*, const char*, const char* member,
              GVariant* parameters, gpointer data) {
    static_cast<Subscription*>(data)->handler(member, parameters);
}

// Takes over `err` and frees it even when the caller wants no text. A null `err` gives the generic
// sentence, as when open() finds no bus address.
void setError(std::string* out, GError* err) {
    if (out) *out = err ? err->message : "unknown D-Bus error";
    if (err) g_error_free(err);
}

}  // namespace

std::unique_ptr<KWinBus> KWinBus::open(const std::string& address, std::string* error) {
    GError* err = nullptr;
    GDBusConnection* bus = nullptr;
    if (address.empty()) {
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        // A private connection: the shared one dispatches on the main context, which may never run.
        if (bus) {
            gchar* addr = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            // Drops only our reference to the shared connection. The reset to null lets the check
            // below see a failure if no address is found.
            g_object_unref(bus);
            bus = nullptr;
            if (addr) {
                bus = g_dbus_connection_new_for_address_sync(
                    addr,
                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, &err);
                g_free(addr);
            }
        }
    } else {
        bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &err);
    }
    if (!bus) {
        setError(error, err);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return std::unique_ptr<KWinBus>(new KWinBus(bus));
}

KWinBus::KWinBus(GDBusConnection* bus)
    : bus_(bus), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] {
        // GDBus reads this thread default when something is subscribed or registered, so callbacks
        // set up through run() land in this loop.
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

KWinBus::~KWinBus() {
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    g_main_loop_quit(loop_);
    // A thread cannot join itself, so the object must not be destroyed from a signal handler or a
    // run() task.
    thread_.join();
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    // Pending sources (a subscription's free function) run before the context goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

// On the bus thread the task runs directly, since waiting there for its own loop would hang.
// Elsewhere the caller blocks until the loop reaches the task, so it must not hold a lock that the
// task or a running handler needs.
void KWinBus::run(const std::function<void()>& task) {
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return;
    }
    struct Job {
        const std::function<void()>* task = nullptr;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    } job;
    job.task = &task;
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            (*j->task)();
            // Notifying under the lock keeps the waiter from returning, and so from destroying
            // this job on its stack, before the notify is done.
            std::lock_guard lock(j->mutex);
            j->finished = true;
            j->done.notify_all();
            return G_SOURCE_REMOVE;
        },
        &job);
    std::unique_lock lock(job.mutex);
    job.done.wait(lock, [&] { return job.finished; });
}

GVariant* KWinBus::call(const char* service, const char* path, const char* interface, const char* method,
                        GVariant* args, const char* replyType, std::string* error, int timeoutMs) {
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, service, path, interface, method, args,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &err);
    if (!reply) setError(error, err);
    return reply;
}

unsigned KWinBus::subscribe(const char* sender, const char* interface, const char* member, const char* path,
                            std::function<void(const char*, GVariant*)> handler) {
    unsigned id = 0;
    auto* s = new Subscription{std::move(handler)};
    // Subscribed on the bus thread, so the signals are delivered there.
    run([&] {
        id = g_dbus_connection_signal_subscribe(
            bus_, sender, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, s,
            [](gpointer data) { delete static_cast<Subscription*>(data); });
    });
    return id;
}

void KWinBus::unsubscribe(unsigned id) {
    // Done on the bus thread, so no handler is halfway through when this returns to another
    // thread.
    run([&] { g_dbus_connection_signal_unsubscribe(bus_, id); });
}

std::optional<std::string> KWinBus::owner(const char* name) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", g_variant_new("(s)", name), "(s)");
    // A name without an owner comes back as a D-Bus error, so it looks the same here as a failed
    // call.
    if (!reply) return std::nullopt;
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    // `owner` points into the reply, so it is copied before the reply is released.
    std::string result = owner;
    g_variant_unref(reply);
    return result;
}

std::string KWinBus::uniqueName() const { return g_dbus_connection_get_unique_name(bus_); }

}  // namespace zanifa
