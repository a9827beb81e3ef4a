#pragma once

#include <functional>
#include <thread>

namespace zanifa {

// A Wayland backend's side of the guardian's socket (zanifa-guard in a backend's mode): answers
// each "ping N" with "pong N" unless `stuck` says a decision hangs, and calls `released` when the
// guardian has let go of our keys for us (we stood still); the backend then holds them again.
// Runs on a thread of its own until this goes or the guardian does.
class GuardLink {
public:
    // Takes `fd` (a duplicate of the guard's socket) and closes it at the end.
    GuardLink(int fd, std::function<bool()> stuck, std::function<void()> released);
    ~GuardLink();
    GuardLink(const GuardLink&) = delete;
    GuardLink& operator=(const GuardLink&) = delete;

private:
    void loop();

    int fd_;
    int stop_;
    std::function<bool()> stuck_;
    std::function<void()> released_;
    std::thread thread_;
};

}  // namespace zanifa
