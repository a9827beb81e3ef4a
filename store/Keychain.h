#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Provider.h"

namespace zanifa {

// The API keys in the Secret Service (libsecret), one item per provider in the default collection,
// with the attributes service "app.zanifa.Zanifa", account "api-key", provider (its raw value) and
// host (the host of its address). Keys of custom addresses are told apart by their host, so a key
// typed for one server is never sent to another.
//
// A key is read from the service once and then answered from memory; the memory is dropped
// whenever the Secret Service reports a change (an item created, changed or deleted by any
// program, a collection locked or unlocked, the service gone). The key of the single item that
// earlier versions kept (service and account only) becomes the key of the provider in use.
//
// Every call gives up within a second when no service is reachable, the service is not running
// or the collection is locked; it never starts a bus or a daemon and never shows an unlock
// prompt. Failures are silent.
namespace Keychain {

// Which item a key lives in.
struct Entry {
    Provider provider = Provider::openrouter;
    std::string host;  // lower case; only custom keys are matched by it
    bool operator==(const Entry&) const = default;
};

// The entry of a provider; custom takes the host of the stored base address.
Entry entryOf(Provider p);
// The entry of the provider this base address belongs to (detect()), with the address's host.
Entry entryOfAddress(std::string_view baseURL);

// The stored key, or "" when there is none or it cannot be read. Blocks for at most a second,
// and only when the key is not in memory.
std::string get(Provider p);
std::string get(const Entry& entry);
// Replaces the stored key; an empty key removes it. Blocks for at most a second.
void set(Provider p, const std::string& key);
void set(const Entry& entry, const std::string& key);

// The same on a worker thread, for callers that must not block (the settings window). Async
// calls run one after another in call order; the callback runs on the worker thread, so a UI
// caller posts the result to its own thread.
void getAsync(Provider p, std::function<void(std::string key)> done);
void getAsync(const Entry& entry, std::function<void(std::string key)> done);
void setAsync(Provider p, std::string key, std::function<void()> done = {});
void setAsync(const Entry& entry, std::string key, std::function<void()> done = {});

// How many reads went to the Secret Service (or found the bus without it) in this process.
int serviceReadsForTesting();

}  // namespace Keychain
}  // namespace zanifa
