#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zanifa {

// The program's arguments, the program path first. Options are whole arguments compared
// exactly; a value is the one argument after its option; only the first match counts.
class CommandLine {
public:
    CommandLine(int argc, char** argv) : args_(argv, argv + argc) {}
    explicit CommandLine(std::vector<std::string> args) : args_(std::move(args)) {}

    bool has(const std::string& option) const { return find(option).has_value(); }
    // True when the option is present; `value` is then the following argument, if any.
    bool lookup(const std::string& option, std::optional<std::string>& value) const {
        auto at = find(option);
        if (!at) return false;
        value = *at + 1 < args_.size() ? std::optional<std::string>(args_[*at + 1]) : std::nullopt;
        return true;
    }

    // The first argument that looks like an option ("-…") and is none of these; the argument
    // after an option that takes a value is its value, whatever it looks like.
    std::optional<std::string> unknownOption(const std::set<std::string>& flags,
                                             const std::set<std::string>& withValue) const {
        for (size_t i = 1; i < args_.size(); ++i) {
            const std::string& a = args_[i];
            if (withValue.count(a)) {
                ++i;
            } else if (a.size() > 1 && a[0] == '-' && !flags.count(a)) {
                return a;
            }
        }
        return std::nullopt;
    }

private:
    std::optional<size_t> find(const std::string& option) const {
        for (size_t i = 0; i < args_.size(); ++i) {
            if (args_[i] == option) return i;
        }
        return std::nullopt;
    }

    std::vector<std::string> args_;
};

}  // namespace zanifa
