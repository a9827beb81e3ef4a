#pragma once

#include <string>
#include <vector>

namespace zanifa {

// The keyboard guard (zanifa-guard, its own process with its own X connection) and the socket
// between it and the tap. It ends when this object goes (or the process ends or starts afresh:
// the socket is not inherited).
class GuardProcess {
public:
    GuardProcess() = default;
    ~GuardProcess();

    GuardProcess(const GuardProcess&) = delete;
    GuardProcess& operator=(const GuardProcess&) = delete;

    // Starts the guard found next to this program (or in ../libexec/zanifa); false when it is
    // missing or does not start. `why` then says what went wrong.
    // `extra` follows --pid and --fd on its command line (a desktop backend's own mode).
    bool start(std::string* why = nullptr, const std::vector<std::string>& extra = {});
    int socket() const { return socket_; }
    int pid() const { return pid_; }

    // Where the guard program is expected, the first that exists; empty when none does.
    static std::string program();

private:
    int pid_ = -1;
    int socket_ = -1;
};

}  // namespace zanifa
