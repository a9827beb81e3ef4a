#include "Keychain.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#include <libsecret/secret.h>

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
constexpr const char* itemLabel = "Zanifa API key";

const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.zanifa.Zanifa",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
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

// The Secret Service, when a bus is up and somebody owns the service's name. Asking for the
// name's owner first keeps D-Bus activation from starting a keyring daemon.
Owned<GObject, unrefObject> openService(Job& job) {
    GError* raw = nullptr;
    auto busResult = job.await([](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        g_bus_get(G_BUS_TYPE_SESSION, c, cb, d);
    });
    Owned<GObject, unrefObject> bus(G_OBJECT(g_bus_get_finish(G_ASYNC_RESULT(busResult.get()), &raw)));
    Owned<GError, freeError> busError(raw);
    if (!bus) return {};
    // The shared session connection would otherwise end the process when the bus goes away.
    g_dbus_connection_set_exit_on_close(G_DBUS_CONNECTION(bus.get()), FALSE);

    auto ownerResult = job.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        g_dbus_connection_call(G_DBUS_CONNECTION(bus.get()), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                               G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               static_cast<int>(workBudget.count()), c, cb, d);
    });
    raw = nullptr;
    Owned<GVariant, unrefVariant> owner(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus.get()), G_ASYNC_RESULT(ownerResult.get()), &raw));
    Owned<GError, freeError> ownerError(raw);
    if (!owner) return {};
    gboolean owned = FALSE;
    g_variant_get(owner.get(), "(b)", &owned);
    if (!owned) return {};

    auto serviceResult = job.await([](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_get(SECRET_SERVICE_NONE, c, cb, d);
    });
    raw = nullptr;
    Owned<GObject, unrefObject> service(G_OBJECT(secret_service_get_finish(G_ASYNC_RESULT(serviceResult.get()), &raw)));
    Owned<GError, freeError> serviceError(raw);
    return service;
}

GHashTable* attributes() { return secret_attributes_build(schema(), "service", serviceName, "account", accountName, nullptr); }

std::string lookup(Job& job) {
    auto service = openService(job);
    if (!service || job.cancelled()) return {};
    SecretService* s = SECRET_SERVICE(service.get());
    Owned<GHashTable, unrefTable> attrs(attributes());
    // No unlock: a locked collection reads as no key rather than a prompt on every request.
    auto result = job.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_search(s, schema(), attrs.get(),
                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), c, cb,
                              d);
    });
    GError* raw = nullptr;
    GList* items = secret_service_search_finish(s, G_ASYNC_RESULT(result.get()), &raw);
    Owned<GError, freeError> error(raw);
    std::string key;
    for (GList* l = items; l; l = l->next) {
        Owned<SecretValue, unrefValue> value(secret_item_get_secret(SECRET_ITEM(l->data)));
        if (!value) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        if (bytes && g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) key.assign(bytes, length);
        break;
    }
    g_list_free_full(items, g_object_unref);
    return key;
}

void store(Job& job, const std::string& key) {
    auto service = openService(job);
    if (!service || job.cancelled()) return;
    SecretService* s = SECRET_SERVICE(service.get());
    Owned<GHashTable, unrefTable> attrs(attributes());

    auto cleared = job.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_clear(s, schema(), attrs.get(), c, cb, d);
    });
    GError* raw = nullptr;
    secret_service_clear_finish(s, G_ASYNC_RESULT(cleared.get()), &raw);
    Owned<GError, freeError> clearError(raw);
    if (key.empty() || job.cancelled()) return;

    // Storing into a locked collection would ask the user to unlock it; give up instead.
    auto found = job.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_collection_for_alias(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c, cb, d);
    });
    raw = nullptr;
    Owned<GObject, unrefObject> collection(
        G_OBJECT(secret_collection_for_alias_finish(G_ASYNC_RESULT(found.get()), &raw)));
    Owned<GError, freeError> aliasError(raw);
    if (!collection || secret_collection_get_locked(SECRET_COLLECTION(collection.get())) || job.cancelled()) return;

    Owned<SecretValue, unrefValue> value(secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain"));
    auto stored = job.await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_store(s, schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, itemLabel, value.get(), c, cb, d);
    });
    raw = nullptr;
    secret_service_store_finish(s, G_ASYNC_RESULT(stored.get()), &raw);
    Owned<GError, freeError> storeError(raw);
}

// The thread that owns the GLib main context all key store calls run on. It is never stopped:
// a call stuck in a broken bus must not hold up the process's exit.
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
        cv_.notify_one();
    }

private:
    Worker() { std::thread([this] { loop(); }).detach(); }

    void loop() {
        pthread_setname_np(pthread_self(), "zanifa.keychain");
        GMainContext* ctx = g_main_context_new();
        g_main_context_push_thread_default(ctx);
        for (;;) {
            std::function<void(GMainContext*)> job;
            {
                std::unique_lock<std::mutex> g(m_);
                cv_.wait(g, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            while (g_main_context_pending(ctx)) g_main_context_iteration(ctx, FALSE);
            job(ctx);
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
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
    static SerialQueue* q = new SerialQueue("zanifa.keychain.async");
    return *q;
}

}  // namespace

std::string get() {
    return runBounded<std::string>({}, [](Job& job) { return lookup(job); });
}

void set(const std::string& key) {
    runBounded<bool>(false, [key](Job& job) {
        store(job, key);
        return true;
    });
}

void getAsync(std::function<void(std::string key)> done) {
    asyncQueue().async([done = std::move(done)] {
        std::string key = get();
        if (done) done(std::move(key));
    });
}

void setAsync(std::string key, std::function<void()> done) {
    asyncQueue().async([key = std::move(key), done = std::move(done)] {
        set(key);
        if (done) done();
    });
}

}  // namespace Keychain
}  // namespace zanifa
