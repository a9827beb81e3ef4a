#pragma once

#include <memory>
#include <string>

namespace zanifa {

// Appends "2025-03-14T09:26:53Z message\n" lines to the log file on its own serial worker
// "zanifa.log". Writing never blocks the caller and never fails visibly.
class FileLog {
public:
    // $XDG_STATE_HOME/zanifa/zanifa.log (default ~/.local/state/zanifa/zanifa.log).
    FileLog();
    explicit FileLog(std::string path);
    ~FileLog();  // writes what is queued, then stops

    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;

    // Returns at once; the time stamp is taken when the line is written. Safe from any thread.
    void write(const std::string& message);
    // Waits until every line queued so far is written.
    void flush();
    const std::string& path() const { return path_; }

    static std::string defaultPath();

private:
    struct Worker;
    std::string path_;
    std::unique_ptr<Worker> worker_;
};

}  // namespace zanifa
