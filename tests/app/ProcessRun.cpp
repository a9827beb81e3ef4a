/*
 * Runs a program to its end and collects its exit status, standard output and standard error. The
 * environment and argument arrays are built before the fork, so the child only has to redirect its
 * descriptors and exec. The parent reads both pipes in one poll loop, so a child that fills one of
 * them cannot block while the parent waits on the other, and reaps the child afterwards.
 */
#include "ProcessRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace zanifa::testing {

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::optional<std::string>>& env, double limit) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        // Every name in `env` is left out here, whether it is to be replaced or removed; the loop
        // below adds back those with a value.
        if (!env.count(name)) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : env) {
        if (value) envStrings.push_back(name + "=" + *value);
    }
    std::vector<char*> envp;
    // These pointers refer into envStrings, which must not change from here until execve.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        execve(program.c_str(), argv.data(), envp.data());
        // A program that could not be executed therefore shows up as status 127.
        _exit(127);
    }
    // The parent's copies must go, or the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);

    ProcessResult r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        // Checked at least about every 100 ms thanks to the poll timeout. After the kill the loop
        // goes on, so output already in the pipes is still collected.
        if (std::chrono::steady_clock::now() > deadline && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (poll(fds, 2, 100) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished pipe leaves the set while the
                // other is still read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace zanifa::testing
