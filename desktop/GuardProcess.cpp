/*
 * Starts the guard as a child process joined to this one by a socket pair, and ends it again. The
 * child gets its end as descriptor 3, while the parent keeps the other end in socket_. Closing
 * that end is the request to stop; the destructor then reaps the child, by force if it lingers.
 */
#include "GuardProcess.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zanifa {

std::string GuardProcess::program() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // For a program in /usr/bin the candidates are /usr/bin/zanifa-guard, then
    // /usr/libexec/zanifa/zanifa-guard.
    for (const auto& candidate : {self.parent_path() / "zanifa-guard",
                                  self.parent_path().parent_path() / "libexec/zanifa/zanifa-guard"}) {
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

bool GuardProcess::start(std::string* why, const std::vector<std::string>& extra) {
    if (pid_ > 0) return true;
    const std::string path = program();
    if (path.empty()) {
        if (why) *why = "zanifa-guard not found next to the program";
        return false;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    // A named string, because argv keeps only a pointer into it until exec.
    const std::string pid = std::to_string(getpid());
    std::vector<const char*> argv = {"zanifa-guard", "--pid", pid.c_str(), "--fd", "3"};
    for (const std::string& arg : extra) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    // Only async-signal-safe calls between fork and exec: other threads may hold any lock.
    const pid_t child = fork();
    if (child == 0) {
        // A blocked signal mask survives exec, so the guard would otherwise inherit the one of the
        // calling thread.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int end = dup(ends[1]);  // without close-on-exec
        // dup comes first because dup2 of 3 onto itself would do nothing and leave close-on-exec
        // set.
        if (end < 0 || dup2(end, 3) < 0) _exit(127);
        close_range(4, ~0U, 0);
        execv(path.c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    // With this copy open, the parent would never see the end of the stream when the guard dies.
    close(ends[1]);
    if (child < 0) {
        if (why) *why = std::string("could not start zanifa-guard: ") + std::strerror(errno);
        close(ends[0]);
        return false;
    }
    pid_ = child;
    socket_ = ends[0];
    return true;
}

GuardProcess::~GuardProcess() {
    if (socket_ >= 0) close(socket_);  // the guard ends at the end of its input
    if (pid_ <= 0) return;
    // Polls for up to about 100 ms (50 times 2 ms) before sending SIGTERM.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace zanifa
