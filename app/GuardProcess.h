#pragma once

#include <string>

namespace zanifa {

// The keyboard guard (zanifa-guard, its own process with its own X connection) and the two
// pipes between it and the tap. It ends when this object goes (or the process ends or starts
// afresh: the pipe ends are not inherited).
class GuardProcess {
public:
    GuardProcess() = default;
    ~GuardProcess();

    GuardProcess(const GuardProcess&) = delete;
    GuardProcess& operator=(const GuardProcess&) = delete;

    // Starts the guard found next to this program (or in ../libexec/zanifa); false when it is
    // missing or does not start. `why` then says what went wrong.
    bool start(std::string* why = nullptr);
    int fromGuard() const { return fromGuard_; }
    int toGuard() const { return toGuard_; }
    int pid() const { return pid_; }

    // Where the guard program is expected, the first that exists; empty when none does.
    static std::string program();

private:
    int pid_ = -1;
    int fromGuard_ = -1, toGuard_ = -1;
};

}  // namespace zanifa
