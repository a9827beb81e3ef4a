#pragma once

#include <array>
#include <mutex>

#include <curl/curl.h>

namespace zanifa {

// The process-wide connection, DNS and TLS session cache every request shares, so a second
// request to the same host reuses the open connection instead of paying for a new handshake.
class ConnectionCache {
public:
    static ConnectionCache& shared();
    CURLSH* handle() const { return share_; }

    ConnectionCache(const ConnectionCache&) = delete;
    ConnectionCache& operator=(const ConnectionCache&) = delete;

private:
    ConnectionCache();
    ~ConnectionCache();
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);

    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

}  // namespace zanifa
