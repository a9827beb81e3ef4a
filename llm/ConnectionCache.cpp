/*
 * Keeps a pool of idle multi handles and one share object with common DNS and TLS session data. A
 * request takes a handle from acquire() and returns it through release(). poolLock_ guards only
 * the idle list; libcurl itself locks the shared data through the two callbacks.
 */
#include "ConnectionCache.h"

namespace zanifa {
namespace {

// More handles than this only appear when many requests overlap; their connections are let go.
constexpr size_t maxIdleHandles = 4;

}  // namespace

ConnectionCache& ConnectionCache::shared() {
    // Never destroyed: requests may still be finishing on other threads while the process exits.
    static ConnectionCache* cache = new ConnectionCache();
    return *cache;
}

ConnectionCache::ConnectionCache() {
    // Runs once, in the static initialisation of shared(), and before the other libcurl calls
    // here.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ConnectionCache::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ConnectionCache::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

ConnectionCache::~ConnectionCache() {
    for (CURLM* m : idle_) curl_multi_cleanup(m);
    curl_share_cleanup(share_);
}

CURLM* ConnectionCache::acquire() {
    {
        std::lock_guard<std::mutex> g(poolLock_);
        if (!idle_.empty()) {
            CURLM* m = idle_.back();
            idle_.pop_back();
            return m;
        }
    }
    return curl_multi_init();
}

void ConnectionCache::release(CURLM* multi) {
    if (!multi) return;
    {
        std::lock_guard<std::mutex> g(poolLock_);
        if (idle_.size() < maxIdleHandles) {
            idle_.push_back(multi);
            return;
        }
    }
    // Reached when four handles are already idle. Closing connections can take time, so it happens
    // outside the lock.
    curl_multi_cleanup(multi);
}

void ConnectionCache::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    // One mutex per kind of data, so DNS and TLS session users don't wait for each other.
    static_cast<ConnectionCache*>(self)->locks_[static_cast<size_t>(data)].lock();
}

void ConnectionCache::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<ConnectionCache*>(self)->locks_[static_cast<size_t>(data)].unlock();
}

}  // namespace zanifa
