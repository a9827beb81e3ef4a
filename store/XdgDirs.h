#pragma once

#include <string>

namespace zanifa::XdgDirs {

// $HOME, else the password database's home, else "/".
std::string home();
// The base folder named by the variable when it holds an absolute path (relative values are
// invalid by the base-directory rules), else home() + fallback, e.g. "/.config".
std::string base(const char* variable, const char* fallback);
// Creates the folder and its missing parents with mode 0700; true when it exists afterwards.
bool makeDirs(const std::string& dir);

}  // namespace zanifa::XdgDirs
