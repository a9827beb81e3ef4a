#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;

namespace zanifa {

// A session bus connection of our own for talking to KWin, with a thread that delivers signals
// and incoming calls: they never wait for the caller's thread, and calls made from any thread
// never wait for them. GDBus rather than Qt D-Bus because nothing here needs a Qt event loop
// (the decision path and the tests have none) and GDBus is already a dependency of the shell.
class KWinBus {
public:
    // The session bus at `address` (DBUS_SESSION_BUS_ADDRESS when empty); none when it cannot be
    // reached. `error` says why.
    static std::unique_ptr<KWinBus> open(const std::string& address, std::string* error = nullptr);
    ~KWinBus();
    KWinBus(const KWinBus&) = delete;
    KWinBus& operator=(const KWinBus&) = delete;

    // A blocking method call; the reply's body (owned by the caller, g_variant_unref), or none
    // with `error` set. `args` is consumed (a floating GVariant tuple, or null).
    GVariant* call(const char* service, const char* path, const char* interface, const char* method,
                   GVariant* args, const char* replyType, std::string* error = nullptr, int timeoutMs = 2000);

    // Calls `handler(member, parameters)` on the bus thread for each signal matching the filter
    // (null matches all); the id for unsubscribe().
    unsigned subscribe(const char* sender, const char* interface, const char* member, const char* path,
                       std::function<void(const char* member, GVariant* parameters)> handler);
    void unsubscribe(unsigned id);

    // The current owner of a well-known name, or none.
    std::optional<std::string> owner(const char* name);
    // This connection's unique name (":1.42").
    std::string uniqueName() const;

    GDBusConnection* connection() const { return bus_; }
    // Runs `task` on the bus thread and waits for it.
    void run(const std::function<void()>& task);

private:
    KWinBus(GDBusConnection* bus);

    GDBusConnection* bus_;
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

}  // namespace zanifa
