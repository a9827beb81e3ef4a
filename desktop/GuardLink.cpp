/*
 * Answers the guardian's pings from a thread of its own, which sleeps in poll until the socket or
 * the stop eventfd has something. The destructor wakes it through the eventfd and joins it before
 * closing either descriptor.
 */
#include "GuardLink.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zanifa {

GuardLink::GuardLink(int fd, std::function<bool()> stuck, std::function<void()> released)
    : fd_(fd), stop_(eventfd(0, EFD_CLOEXEC)), stuck_(std::move(stuck)), released_(std::move(released)) {
    // Started in the body, once all the members the loop reads are set.
    thread_ = std::thread([this] { loop(); });
}

GuardLink::~GuardLink() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stop_, &one, sizeof one);
    thread_.join();
    close(stop_);
    close(fd_);
}

void GuardLink::loop() {
    std::string input;
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        char buffer[256];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return;  // the guardian is gone
        input.append(buffer, static_cast<size_t>(n));
        // A stream socket may split or join lines: "ping 4\npi" answers 4 and keeps "pi" for the
        // next recv.
        for (size_t nl; (nl = input.find('\n')) != std::string::npos;) {
            std::string line = input.substr(0, nl);
            input.erase(0, nl + 1);
            if (line.rfind("ping ", 0) == 0) {
                std::string pong = "pong " + line.substr(5) + "\n";
                // Silence is the signal that a decision hangs. MSG_NOSIGNAL turns a closed peer
                // into an error instead of a SIGPIPE.
                if (!stuck_ || !stuck_()) (void)!send(fd_, pong.data(), pong.size(), MSG_NOSIGNAL);
            } else if (line == "released" && released_) {
                released_();
            }
        }
    }
}

}  // namespace zanifa
