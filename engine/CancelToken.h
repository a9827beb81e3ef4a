#pragma once

#include <memory>
#include <mutex>

namespace zanifa {

// One per run. Set from the tap thread (Esc), read by the run and by the model client.
class CancelToken {
public:
    void cancel() {
        std::lock_guard<std::mutex> g(lock_);
        flag_ = true;
    }
    bool isCancelled() const {
        std::lock_guard<std::mutex> g(lock_);
        return flag_;
    }

private:
    mutable std::mutex lock_;
    bool flag_ = false;
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

}  // namespace zanifa
