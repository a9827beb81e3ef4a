#pragma once

#include <array>
#include <mutex>
#include <vector>

#include <curl/curl.h>

namespace zanifa {

// What every request of the process shares: the DNS and TLS session caches, and the open
// connections of earlier requests, so a second request to the same host reuses the connection
// instead of paying for a new handshake.
//
// Connections live in multi handles that one request at a time borrows, rather than in a shared
// connection cache: libcurl's shared connection cache is not safe across threads, and requests
// come from the engine's queue, the connection check and the catalogue at once.
class ConnectionCache {
public:
    static ConnectionCache& shared();

    CURLSH* share() const { return share_; }
    // A multi handle, with the connections the last requests left open in it. The caller has it
    // to itself until release().
    CURLM* acquire();
    void release(CURLM* multi);

    ConnectionCache(const ConnectionCache&) = delete;
    ConnectionCache& operator=(const ConnectionCache&) = delete;

private:
    ConnectionCache();
    ~ConnectionCache();
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);

    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    std::mutex poolLock_;
    std::vector<CURLM*> idle_;  // the most recently used last
};

}  // namespace zanifa
