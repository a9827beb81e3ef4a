#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zanifa {

// One worker thread running tasks in FIFO order.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();  // finishes the queued tasks, then stops the worker

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task);
    // Runs the task on the worker and waits for it (and so for everything queued before it).
    void sync(std::function<void()> task);
    void drain() { sync([] {}); }
    const std::string& label() const { return label_; }

private:
    void loop();

    std::string label_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace zanifa
