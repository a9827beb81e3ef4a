#pragma once

#include <functional>
#include <string>

namespace zanifa {

// The API key in the Secret Service (libsecret): one item with service "app.zanifa.Zanifa" and
// account "api-key" in the default collection. Every call gives up within a second when no
// service is reachable, the service is not running or the collection is locked; it never starts
// a bus or a daemon and never shows an unlock prompt. Failures are silent.
namespace Keychain {

// The stored key, or "" when there is none or it cannot be read. Blocks for at most a second.
std::string get();
// Replaces the stored key; an empty key removes it. Blocks for at most a second.
void set(const std::string& key);

// The same on a worker thread, for callers that must not block (the settings window). Async
// calls run one after another in call order; the callback runs on the worker thread, so a UI
// caller posts the result to its own thread.
void getAsync(std::function<void(std::string key)> done);
void setAsync(std::string key, std::function<void()> done = {});

}  // namespace Keychain
}  // namespace zanifa
