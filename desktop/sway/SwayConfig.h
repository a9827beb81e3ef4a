#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zanifa::swayconfig {

// A key combination in one spelling: modifiers lower-case with sway's aliases merged
// (control → ctrl, mod1 → alt, super → mod4), sorted, then the key, lower-case. "Mod4+Shift+Return"
// and "shift+super+return" both become "mod4+shift+return".
std::string normalKey(const std::string& key);

// The texts of the files an `include` names (a glob, relative to `dir` unless absolute).
using IncludeReader = std::function<std::vector<std::string>(const std::string& pattern, const std::string& dir)>;
std::vector<std::string> readIncludes(const std::string& pattern, const std::string& dir);

// The keys the user's configuration binds in the default mode (bindsym lines and blocks, with
// `set $var` substituted and `include`d files followed), normalised. Binding one of them would
// replace the user's binding, and unbinding it later would leave the key unbound.
std::set<std::string> boundKeys(const std::string& configText, const std::string& configDir,
                                const IncludeReader& readInclude = readIncludes);

}  // namespace zanifa::swayconfig
