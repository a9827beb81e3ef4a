#include "SerialQueue.h"

#include <pthread.h>

#include <utility>

namespace zanifa {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), worker_([this] { loop(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard<std::mutex> g(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void SerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> g(m_);
        tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
}

void SerialQueue::sync(std::function<void()> task) {
    // A task that waits for its own queue would wait forever; from the worker it runs in place.
    if (std::this_thread::get_id() == worker_.get_id()) {
        task();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneCv;
    bool done = false;
    async([&] {
        task();
        std::lock_guard<std::mutex> g(doneLock);
        done = true;
        doneCv.notify_all();
    });
    std::unique_lock<std::mutex> g(doneLock);
    doneCv.wait(g, [&] { return done; });
}

void SerialQueue::loop() {
    // Shown by top -H and debuggers; the kernel keeps 15 bytes.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> g(m_);
            cv_.wait(g, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and nothing left to finish
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace zanifa
