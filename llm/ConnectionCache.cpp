#include "ConnectionCache.h"

namespace zanifa {

ConnectionCache& ConnectionCache::shared() {
    // Never destroyed: requests may still be finishing on other threads while the process exits.
    static ConnectionCache* cache = new ConnectionCache();
    return *cache;
}

ConnectionCache::ConnectionCache() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ConnectionCache::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ConnectionCache::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

ConnectionCache::~ConnectionCache() { curl_share_cleanup(share_); }

void ConnectionCache::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<ConnectionCache*>(self)->locks_[static_cast<size_t>(data)].lock();
}

void ConnectionCache::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<ConnectionCache*>(self)->locks_[static_cast<size_t>(data)].unlock();
}

}  // namespace zanifa
