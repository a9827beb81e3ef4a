#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zanifa {

// sway's IPC (the i3 protocol): "i3-ipc", the payload length and the message type as 32-bit
// integers in the machine's byte order, then the JSON payload.
namespace swayipc {

enum Message : uint32_t {
    runCommand = 0,
    subscribe = 2,
    getOutputs = 3,
    getTree = 4,
    getVersion = 7,
    getConfig = 9,
    getInputs = 100,
    getSeats = 101,
};
// Events carry the high bit in their type.
constexpr uint32_t eventBit = 0x80000000u;
enum Event : uint32_t {
    workspaceEvent = eventBit | 0,
    windowEvent = eventBit | 3,
    bindingEvent = eventBit | 5,
    shutdownEvent = eventBit | 6,
    inputEvent = eventBit | 21,
};

struct Frame {
    uint32_t type = 0;
    std::string payload;
};

std::string encode(uint32_t type, std::string_view payload);
enum class Take { frame, incomplete, broken };
// Takes the first whole frame off the front of `buffer`; broken when it does not start with
// the magic (or claims an absurd length).
Take take(std::string& buffer, Frame& frame);

}  // namespace swayipc

// One connection to sway's IPC socket. request() may be called from any thread, one at a time;
// a connection that has subscribed to events is read with receive() alone.
class SwayIpc {
public:
    // None when nothing answers at `socketPath`.
    static std::unique_ptr<SwayIpc> connect(const std::string& socketPath);
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    // The reply's payload; none on a broken connection or after `timeoutSeconds`. Either breaks
    // the connection, and the next request opens a new one (a subscription is not carried over).
    std::optional<std::string> request(uint32_t type, std::string_view payload,
                                       double timeoutSeconds = 1.0);
    // Runs sway commands (";"-separated); true when every one succeeded.
    bool command(const std::string& commands, double timeoutSeconds = 1.0);
    // The next frame; none on a broken connection or after `timeoutSeconds` (< 0: no limit).
    // `stopFd`, when given, ends the wait as soon as it becomes readable.
    std::optional<swayipc::Frame> receive(double timeoutSeconds, int stopFd = -1);
    bool send(uint32_t type, std::string_view payload);

private:
    SwayIpc(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::string path_;
    std::mutex mutex_;
    std::string buffer_;
    bool broken_ = false;
};

// The IPC socket of the sway instance this session runs in: $SWAYSOCK when it answers.
std::optional<std::string> swaySocketFromEnvironment();

}  // namespace zanifa
