/*
 * Speaks sway's IPC protocol over a Unix socket. encode and take convert between frames and bytes,
 * while SwayIpc owns the descriptor and the buffer of bytes not yet consumed. request holds the
 * mutex from sending to receiving, so concurrent callers cannot take each other's replies; command
 * builds on it. A failed exchange marks the connection broken, and the next request opens a new
 * one. receive takes no lock itself, so an event reader needs a connection of its own.
 */
#include "SwayIpc.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zanifa {
namespace swayipc {
namespace {

constexpr std::string_view magic = "i3-ipc";
// 6 bytes of magic, 4 of payload length and 4 of type.
constexpr size_t headerSize = 14;
// No reply of sway's comes near this (a large tree is a few MB).
constexpr uint32_t maxPayload = 256u << 20;

}  // namespace

// Length and type go out in the machine's own byte order, as the protocol has it. A payload of 5
// bytes makes a frame of 19, an empty one just the 14-byte header.
std::string encode(uint32_t type, std::string_view payload) {
    std::string out(magic);
    uint32_t length = static_cast<uint32_t>(payload.size());
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    out.append(payload);
    return out;
}

// Moves one whole frame from the front of the buffer into `frame` and leaves later bytes for the
// next call. Unless it returns Take::frame, both arguments are unchanged.
Take take(std::string& buffer, Frame& frame) {
    // Compares only as much of the magic as has arrived: "i3-" is incomplete, while a wrong first
    // byte is broken at once. An empty buffer passes and counts as incomplete.
    size_t have = std::min(buffer.size(), magic.size());
    if (buffer.compare(0, have, magic.substr(0, have)) != 0) return Take::broken;
    if (buffer.size() < headerSize) return Take::incomplete;
    uint32_t length, type;
    std::memcpy(&length, buffer.data() + 6, 4);
    std::memcpy(&type, buffer.data() + 10, 4);
    // Checked before waiting for the payload, so a corrupt length cannot keep the reader buffering
    // towards 4 GB.
    if (length > maxPayload) return Take::broken;
    if (buffer.size() < headerSize + length) return Take::incomplete;
    frame.type = type;
    frame.payload = buffer.substr(headerSize, length);
    buffer.erase(0, headerSize + length);
    return Take::frame;
}

}  // namespace swayipc

namespace {

int openSocket(const std::string& socketPath) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // `>=` keeps room for the terminating zero, which the copy below includes.
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<SwayIpc> SwayIpc::connect(const std::string& socketPath) {
    int fd = openSocket(socketPath);
    if (fd < 0) return nullptr;
    return std::unique_ptr<SwayIpc>(new SwayIpc(fd, socketPath));
}

SwayIpc::~SwayIpc() {
    if (fd_ >= 0) close(fd_);
}

// A stream socket may accept only part of a frame, hence the loop. MSG_NOSIGNAL turns a closed
// peer into an error instead of a SIGPIPE that would end the process. A false return can leave
// half a frame sent, so the connection must not be used further.
bool SwayIpc::send(uint32_t type, std::string_view payload) {
    std::string frame = swayipc::encode(type, payload);
    size_t sent = 0;
    while (sent < frame.size()) {
        ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

// A negative time-out waits without limit; zero returns only a frame that is already buffered.
// None stands for a time-out, a stop, a closed peer and a broken stream alike, so callers that
// care must find out which.
std::optional<swayipc::Frame> SwayIpc::receive(double timeoutSeconds, int stopFd) {
    using Clock = std::chrono::steady_clock;
    // Fixed once, so interrupted polls and replies arriving in many chunks do not extend the wait.
    auto deadline = Clock::now() + std::chrono::duration<double>(std::max(0.0, timeoutSeconds));
    swayipc::Frame frame;
    for (;;) {
        // The buffer comes before poll because one recv can bring several frames, and poll would
        // not report bytes already read.
        switch (swayipc::take(buffer_, frame)) {
        case swayipc::Take::frame: return frame;
        case swayipc::Take::broken: return std::nullopt;
        case swayipc::Take::incomplete: break;
        }
        int wait = -1;
        if (timeoutSeconds >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            wait = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
        int n = poll(fds, stopFd >= 0 ? 2 : 1, wait);
        if (n < 0 && errno == EINTR) continue;
        // A stop wins even when data is waiting on the socket.
        if (n < 0 || (stopFd >= 0 && fds[1].revents)) return std::nullopt;
        if (n == 0) return std::nullopt;
        char chunk[65536];
        ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, got);
    }
}

std::optional<std::string> SwayIpc::request(uint32_t type, std::string_view payload,
                                            double timeoutSeconds) {
    std::lock_guard lock(mutex_);
    // A stall of sway's (a reply later than the time-out) must not end our talk for good: the
    // late reply goes with the old connection.
    if (broken_) {
        // The buffer is cleared along with the old descriptor, since leftover bytes would be read
        // as the start of the new connection's first reply. If opening fails, broken_ stays set
        // and the next request tries again.
        if (fd_ >= 0) close(fd_);
        fd_ = openSocket(path_);
        buffer_.clear();
        broken_ = fd_ < 0;
    }
    if (broken_ || !send(type, payload)) {
        broken_ = true;
        return std::nullopt;
    }
    std::optional<swayipc::Frame> reply = receive(timeoutSeconds);
    // A reply that came too late would be taken for the next request's.
    if (!reply || reply->type != type) {
        broken_ = true;
        return std::nullopt;
    }
    return std::move(reply->payload);
}

// sway answers with an array holding a result for each command, and true needs every one to have
// succeeded. False does not mean that nothing ran: commands before or after a refused one may have
// taken effect.
bool SwayIpc::command(const std::string& commands, double timeoutSeconds) {
    std::optional<std::string> reply = request(swayipc::runCommand, commands, timeoutSeconds);
    if (!reply) return false;
    // With exceptions off, malformed JSON gives a discarded value, which fails the array test.
    nlohmann::json results = nlohmann::json::parse(*reply, nullptr, false);
    if (!results.is_array() || results.empty()) return false;
    for (const auto& r : results)
        if (!r.is_object() || !r.value("success", false)) return false;
    return true;
}

// The variable can outlive the sway that set it, so the path is returned only if a version request
// is answered within half a second. The connection used for this closes on return.
std::optional<std::string> swaySocketFromEnvironment() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path) return std::nullopt;
    std::unique_ptr<SwayIpc> ipc = SwayIpc::connect(path);
    if (!ipc || !ipc->request(swayipc::getVersion, {}, 0.5)) return std::nullopt;
    return std::string(path);
}

}  // namespace zanifa
