/*
 * Appends time-stamped lines to a log file through a serial queue. write() only queues a copy of
 * the path and message; the queued job opens the file, appends the line and closes it, and flush()
 * drains the queue. A line that cannot be written is dropped silently.
 */
#include "FileLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "SerialQueue.h"
#include "XdgDirs.h"

namespace zanifa {
namespace {

std::string timeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

int openForAppend(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// Opening the file for each line means that a file or directory removed meanwhile is created again
// at the next line.
void appendLine(const std::string& path, const std::string& message) {
    std::string line = timeStamp() + " " + message + "\n";
    int fd = openForAppend(path);
    if (fd < 0 && errno == ENOENT) {
        auto slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0 && XdgDirs::makeDirs(path.substr(0, slash))) fd = openForAppend(path);
    }
    if (fd < 0) return;
    // One write per line: with O_APPEND the line lands whole at the end, even if another process
    // appends to the same file.
    size_t done = 0;
    // A write may take only part of the line: after 30 of 50 bytes the next one starts at byte 30.
    // An interrupted call is repeated; any other error drops the rest.
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
}

}  // namespace

struct FileLog::Worker {
    SerialQueue queue{"zanifa.log"};
};

std::string FileLog::defaultPath() {
    // Relative values are invalid by the base-directory rules and are ignored.
    std::string state = XdgDirs::base("XDG_STATE_HOME", "/.local/state");
    return state + "/zanifa/zanifa.log";
}

FileLog::FileLog() : FileLog(defaultPath()) {}

FileLog::FileLog(std::string path) : path_(std::move(path)), worker_(std::make_unique<Worker>()) {
    // Paths such as "x.log" and "/x.log" have no directory to create.
    auto slash = path_.find_last_of('/');
    if (slash != std::string::npos && slash > 0) XdgDirs::makeDirs(path_.substr(0, slash));
}

// Defined here because unique_ptr can delete a Worker only where its type is complete.
FileLog::~FileLog() = default;

void FileLog::write(const std::string& message) {
    worker_->queue.async([path = path_, message] { appendLine(path, message); });
}

void FileLog::flush() { worker_->queue.drain(); }

}  // namespace zanifa
