#include "Keychain.h"

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "Prefs.h"
#include "SerialQueue.h"
#include "SessionBus.h"

namespace zanifa {
namespace Keychain {
namespace {

using Clock = std::chrono::steady_clock;

// The whole call, including the wait for an earlier one, stays under a second.
constexpr auto callBudget = std::chrono::milliseconds(950);
// The worker cancels the libsecret calls a little earlier, so they finish before the caller stops waiting.
constexpr auto workBudget = std::chrono::milliseconds(850);

constexpr const char* serviceName = "app.zanifa.Zanifa";
constexpr const char* accountName = "api-key";
constexpr const char* secretsName = "org.freedesktop.secrets";

const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.zanifa.Zanifa",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"provider", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

template <class T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    Owned() = default;
    explicit Owned(T* v) : p(v) {}
    ~Owned() {
        if (p) Free(p);
    }
    Owned(Owned&& o) noexcept : p(o.p) { o.p = nullptr; }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned& operator=(Owned&&) = delete;
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

void unrefObject(GObject* o) { g_object_unref(o); }
void unrefTable(GHashTable* t) { g_hash_table_unref(t); }
void unrefValue(SecretValue* v) { secret_value_unref(v); }
void unrefVariant(GVariant* v) { g_variant_unref(v); }
void freeError(GError* e) { g_error_free(e); }

// One job on the keychain thread: libsecret's async calls driven on the thread's own main
// context until they finish or the deadline cancels them.
class Job {
public:
    Job(GMainContext* ctx, Clock::time_point deadline) : ctx_(ctx), cancel_(g_cancellable_new()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            g_cancellable_cancel(cancel_);
            return;
        }
        timer_ = g_timeout_source_new(static_cast<guint>(left));
        g_source_set_callback(
            timer_,
            [](gpointer data) -> gboolean {
                g_cancellable_cancel(static_cast<GCancellable*>(data));
                return G_SOURCE_REMOVE;
            },
            cancel_, nullptr);
        g_source_attach(timer_, ctx_);
    }
    ~Job() {
        if (timer_) {
            g_source_destroy(timer_);
            g_source_unref(timer_);
        }
        g_object_unref(cancel_);
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    GCancellable* cancellable() const { return cancel_; }
    bool cancelled() const { return g_cancellable_is_cancelled(cancel_); }

    // Starts one async call and runs the context until its callback came; returns its result.
    template <class Start>
    Owned<GObject, unrefObject> await(Start start) {
        GAsyncResult* result = nullptr;
        start(cancel_, &Job::done, &result);
        while (!result) g_main_context_iteration(ctx_, TRUE);
        return Owned<GObject, unrefObject>(G_OBJECT(result));
    }

private:
    static void done(GObject*, GAsyncResult* res, gpointer data) {
        *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(res));
    }

    GMainContext* ctx_;
    GCancellable* cancel_;
    GSource* timer_ = nullptr;
};

// What is known of the stored keys: filled by reads, replaced by writes, dropped by any change
// the Secret Service reports. Touched by callers (reads) and the worker (everything else).
struct Cache {
    std::mutex m;
    uint64_t generation = 0;  // bumped by every change, so a read that overlapped one is not kept
    std::map<std::string, std::string> keys;
    int serviceReads = 0;
};

Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

std::string idOf(const Entry& e) {
    return e.provider == Provider::custom ? std::string("custom ") + e.host : rawValue(e.provider);
}

void forgetAll() {
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.m);
    ++c.generation;
    c.keys.clear();
}

uint64_t generation() {
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.m);
    return c.generation;
}

void onServiceSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer) {
    forgetAll();
}

// Signals arrive on the worker's context, which idles in its main loop between jobs. Everything
// the service sends means something may have changed (items, locks, properties); its name
// changing owner means it restarted or went.
void followChanges(GDBusConnection* bus) {
    static GDBusConnection* watched = nullptr;
    if (watched == bus) return;
    if (watched) g_object_unref(watched);
    watched = G_DBUS_CONNECTION(g_object_ref(bus));
    g_dbus_connection_signal_subscribe(bus, secretsName, nullptr, nullptr, nullptr, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, onServiceSignal, nullptr, nullptr);
    g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                       "/org/freedesktop/DBus", secretsName, G_DBUS_SIGNAL_FLAGS_NONE,
                                       onServiceSignal, nullptr, nullptr);
    g_signal_connect(bus, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer) { forgetAll(); }),
                     nullptr);
}

// The Secret Service, when a bus is up and somebody owns the service's name. Asking for the
// name's owner first keeps D-Bus activation from starting a keyring daemon. `absent` tells that
// the bus answered and nobody owns the name.
Owned<GObject, unrefObject> openService(Job& job, bool* absent = nullptr) {
    GError* raw = nullptr;
    auto busResult = job.await([](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        g_bus_get(G_BUS_TYPE_SESSION, c, cb, d);
    });
    Owned<GObject, unrefObject> bus(G_OBJECT(g_bus_get_finish(G_ASYNC_RESULT(busResult.get()), &raw)));
    Owned<GError, freeError> busError(raw);
    if (!bus) return {};
    GDBusConnection* connection = G_DBUS_CONNECTION(bus.get());
    // The shared session connection would otherwise end the process when the bus goes away.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    followChanges(connection);

    auto ownerResult = job.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", secretsName), G_VARIANT_TYPE("(b)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(workBudget.count()), c, cb, d);
    });
    raw = nullptr;
    Owned<GVariant, unrefVariant> owner(g_dbus_connection_call_finish(connection, G_ASYNC_RESULT(ownerResult.get()), &raw));
    Owned<GError, freeError> ownerError(raw);
    if (!owner) return {};
    gboolean owned = FALSE;
    g_variant_get(owner.get(), "(b)", &owned);
    if (!owned) {
        if (absent) *absent = true;
        return {};
    }

    auto serviceResult = job.await([](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_get(SECRET_SERVICE_NONE, c, cb, d);
    });
    raw = nullptr;
    Owned<GObject, unrefObject> service(G_OBJECT(secret_service_get_finish(G_ASYNC_RESULT(serviceResult.get()), &raw)));
    Owned<GError, freeError> serviceError(raw);
    return service;
}

// The attributes an entry is found by: custom keys by their host too. Without a provider,
// the single item of earlier versions (and every newer one).
GHashTable* matchOf(const Entry* e) {
    if (!e) return secret_attributes_build(schema(), "service", serviceName, "account", accountName, nullptr);
    if (e->provider == Provider::custom)
        return secret_attributes_build(schema(), "service", serviceName, "account", accountName, "provider", "custom",
                                       "host", e->host.c_str(), nullptr);
    return secret_attributes_build(schema(), "service", serviceName, "account", accountName, "provider",
                                   rawValue(e->provider), nullptr);
}

struct Found {
    GList* items = nullptr;
    bool ok = false;
    ~Found() { g_list_free_full(items, g_object_unref); }
};

// Every item matching, with its secret loaded where the collection is unlocked. No unlock:
// a locked collection reads as no key rather than a prompt on every request.
void search(Job& job, SecretService* s, const Entry* e, Found& found) {
    Owned<GHashTable, unrefTable> attrs(matchOf(e));
    auto result = job.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_search(s, schema(), attrs.get(),
                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), c, cb,
                              d);
    });
    GError* raw = nullptr;
    found.items = secret_service_search_finish(s, G_ASYNC_RESULT(result.get()), &raw);
    Owned<GError, freeError> error(raw);
    found.ok = !raw && !job.cancelled();
}

// The item's secret as text; none when it is locked (nothing loaded) or not UTF-8.
std::optional<std::string> secretOf(SecretItem* item) {
    Owned<SecretValue, unrefValue> value(secret_item_get_secret(item));
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!bytes || !g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) return std::string();
    return std::string(bytes, length);
}

bool hasAttribute(SecretItem* item, const char* name) {
    Owned<GHashTable, unrefTable> attrs(secret_item_get_attributes(item));
    return attrs && g_hash_table_contains(attrs.get(), name);
}

bool store(Job& job, SecretService* s, const Entry& e, const std::string& key) {
    Owned<GHashTable, unrefTable> match(matchOf(&e));
    auto cleared = job.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_clear(s, schema(), match.get(), c, cb, d);
    });
    GError* raw = nullptr;
    secret_service_clear_finish(s, G_ASYNC_RESULT(cleared.get()), &raw);
    Owned<GError, freeError> clearError(raw);
    if (raw || job.cancelled()) return false;
    if (key.empty()) return true;

    // Storing into a locked collection would ask the user to unlock it; give up instead.
    auto found = job.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_collection_for_alias(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c, cb, d);
    });
    raw = nullptr;
    Owned<GObject, unrefObject> collection(G_OBJECT(secret_collection_for_alias_finish(G_ASYNC_RESULT(found.get()), &raw)));
    Owned<GError, freeError> aliasError(raw);
    if (!collection || secret_collection_get_locked(SECRET_COLLECTION(collection.get())) || job.cancelled())
        return false;

    Owned<GHashTable, unrefTable> attrs(secret_attributes_build(schema(), "service", serviceName, "account",
                                                                accountName, "provider", rawValue(e.provider),
                                                                "host", e.host.c_str(), nullptr));
    const std::string label = "Zanifa API key for " + e.host;
    Owned<SecretValue, unrefValue> value(secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain"));
    auto stored = job.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_store(s, schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), c, cb,
                             d);
    });
    raw = nullptr;
    gboolean ok = secret_service_store_finish(s, G_ASYNC_RESULT(stored.get()), &raw);
    Owned<GError, freeError> storeError(raw);
    return ok;
}

// Moves the key of the single item earlier versions kept to the provider in use, once per
// process; a locked item is tried again at the next call.
void moveEarlierItem(Job& job, SecretService* s) {
    static bool done = false;
    if (done) return;
    Found found;
    search(job, s, nullptr, found);
    if (!found.ok) return;
    std::vector<SecretItem*> earlier;
    std::optional<std::string> key;
    for (GList* l = found.items; l; l = l->next) {
        auto* item = SECRET_ITEM(l->data);
        if (hasAttribute(item, "provider")) continue;
        earlier.push_back(item);
        if (!key) key = secretOf(item);
    }
    if (earlier.empty()) {
        done = true;
        return;
    }
    if (!key || !store(job, s, entryOf(detect(Prefs::baseURL())), *key)) return;
    for (SecretItem* item : earlier) {
        auto deleted = job.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
            secret_item_delete(item, c, cb, d);
        });
        GError* raw = nullptr;
        secret_item_delete_finish(item, G_ASYNC_RESULT(deleted.get()), &raw);
        Owned<GError, freeError> error(raw);
    }
    forgetAll();
    done = true;
}

// The key of an entry as the service holds it; none when that is not known for sure (a locked
// item, an error), so that it is asked again next time. No service on the bus is known for
// sure: its name getting an owner drops what is kept, and a request need not ask the bus again.
std::optional<std::string> lookup(Job& job, const Entry& e) {
    const uint64_t asked = generation();
    bool absent = false;
    auto service = openService(job, &absent);
    if (job.cancelled()) return std::nullopt;
    if (!service) {
        if (!absent) return std::nullopt;
        Cache& c = cache();
        std::lock_guard<std::mutex> g(c.m);
        ++c.serviceReads;
        if (c.generation == asked) c.keys[idOf(e)] = std::string();
        return std::string();
    }
    SecretService* s = SECRET_SERVICE(service.get());
    moveEarlierItem(job, s);
    const uint64_t before = generation();
    Found found;
    search(job, s, &e, found);
    if (!found.ok) return std::nullopt;
    std::optional<std::string> key = std::string();
    for (GList* l = found.items; l; l = l->next) {
        key = secretOf(SECRET_ITEM(l->data));
        if (key) break;
    }
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.m);
    ++c.serviceReads;
    if (key && c.generation == before) c.keys[idOf(e)] = *key;
    return key;
}

void write(Job& job, const Entry& e, const std::string& key) {
    auto service = openService(job);
    bool stored = false;
    if (service && !job.cancelled()) {
        SecretService* s = SECRET_SERVICE(service.get());
        moveEarlierItem(job, s);
        stored = store(job, s, e, key);
    }
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.m);
    ++c.generation;
    if (stored) {
        c.keys[idOf(e)] = key;
    } else {
        c.keys.erase(idOf(e));
    }
}

// The thread that owns the GLib main context all key store calls run on; between jobs it waits
// in that context's main loop, so the service's signals reach it. It is never stopped: a call
// stuck in a broken bus must not hold up the process's exit.
class Worker {
public:
    static Worker& shared() {
        static Worker* w = new Worker;
        return *w;
    }

    void post(std::function<void(GMainContext*)> job) {
        {
            std::lock_guard<std::mutex> g(m_);
            jobs_.push_back(std::move(job));
        }
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, &Worker::drain, this, nullptr);
        g_source_attach(source, ctx_);
        g_source_unref(source);
    }

private:
    Worker() : ctx_(g_main_context_new()) {
        std::thread([this] {
            pthread_setname_np(pthread_self(), "zanifa.keychain");
            g_main_context_push_thread_default(ctx_);
            g_main_loop_run(g_main_loop_new(ctx_, FALSE));
        }).detach();
    }

    // Jobs run one at a time: a job waiting for its calls iterates the context, which may
    // dispatch the source of a later post; that one leaves the queue to the running loop.
    static gboolean drain(gpointer data) {
        auto* w = static_cast<Worker*>(data);
        if (w->running_) return G_SOURCE_REMOVE;
        w->running_ = true;
        for (;;) {
            std::function<void(GMainContext*)> job;
            {
                std::lock_guard<std::mutex> g(w->m_);
                if (w->jobs_.empty()) break;
                job = std::move(w->jobs_.front());
                w->jobs_.pop_front();
            }
            job(w->ctx_);
        }
        w->running_ = false;
        return G_SOURCE_REMOVE;
    }

    GMainContext* ctx_;
    bool running_ = false;  // worker thread only
    std::mutex m_;
    std::deque<std::function<void(GMainContext*)>> jobs_;
};

template <class T, class Work>
T runBounded(T fallback, Work work) {
    const auto start = Clock::now();
    if (!sessionBusReachable()) return fallback;
    auto result = std::make_shared<std::promise<T>>();
    std::future<T> future = result->get_future();
    const auto workDeadline = start + workBudget;
    Worker::shared().post([result, work, workDeadline](GMainContext* ctx) {
        Job job(ctx, workDeadline);
        result->set_value(work(job));
    });
    if (future.wait_until(start + callBudget) != std::future_status::ready) return fallback;
    return future.get();
}

SerialQueue& asyncQueue() {
    static SerialQueue* q = new SerialQueue("zanifa.keyjobs");
    return *q;
}

}  // namespace

Entry entryOf(Provider p) {
    if (p == Provider::custom) return Entry{p, addressHost(Prefs::baseURL())};
    return Entry{p, addressHost(defaultURL(p).value_or(""))};
}

Entry entryOfAddress(std::string_view baseURL) {
    Provider p = detect(baseURL);
    return Entry{p, p == Provider::custom ? addressHost(baseURL) : addressHost(defaultURL(p).value_or(""))};
}

std::string get(const Entry& entry) {
    {
        Cache& c = cache();
        std::lock_guard<std::mutex> g(c.m);
        if (auto it = c.keys.find(idOf(entry)); it != c.keys.end()) return it->second;
    }
    return runBounded<std::optional<std::string>>(std::nullopt, [entry](Job& job) { return lookup(job, entry); })
        .value_or(std::string());
}

void set(const Entry& entry, const std::string& key) {
    runBounded<bool>(false, [entry, key](Job& job) {
        write(job, entry, key);
        return true;
    });
}

std::string get(Provider p) { return get(entryOf(p)); }
void set(Provider p, const std::string& key) { set(entryOf(p), key); }

void getAsync(const Entry& entry, std::function<void(std::string key)> done) {
    asyncQueue().async([entry, done = std::move(done)] {
        std::string key = get(entry);
        if (done) done(std::move(key));
    });
}

void setAsync(const Entry& entry, std::string key, std::function<void()> done) {
    asyncQueue().async([entry, key = std::move(key), done = std::move(done)] {
        set(entry, key);
        if (done) done();
    });
}

void getAsync(Provider p, std::function<void(std::string key)> done) { getAsync(entryOf(p), std::move(done)); }
void setAsync(Provider p, std::string key, std::function<void()> done) {
    setAsync(entryOf(p), std::move(key), std::move(done));
}

int serviceReadsForTesting() {
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.m);
    return c.serviceReads;
}

}  // namespace Keychain
}  // namespace zanifa
