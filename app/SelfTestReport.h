#pragma once

#include <ostream>
#include <string>

namespace zanifa {

// Prints one line per check and the closing verdict; counts the failures.
class SelfTestReport {
public:
    explicit SelfTestReport(std::ostream& out) : out_(out) {}

    bool check(const std::string& name, bool passed) {
        out_ << (passed ? "ok   " : "FAIL ") << name << '\n';
        if (!passed) ++failures_;
        return passed;
    }
    // The verdict line; returns the exit status.
    int finish() {
        if (failures_ > 0) out_ << "ПРОВАЛЕНО: " << failures_ << '\n';
        else out_ << "ВСЕ ТЕСТЫ ПРОШЛИ" << '\n';
        out_.flush();
        return failures_ > 0 ? 1 : 0;
    }
    int failures() const { return failures_; }

private:
    std::ostream& out_;
    int failures_ = 0;
};

}  // namespace zanifa
