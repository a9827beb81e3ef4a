#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zanifa::testing {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when killed
    std::string out;
    std::string err;
};

// Runs the program with the arguments. The environment is this process's with the changes
// applied: a value sets the variable, none removes it. Killed after `limit` seconds.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::optional<std::string>>& env, double limit = 60);

}  // namespace zanifa::testing
