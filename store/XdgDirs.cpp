/*
 * Resolves the home and base folders from the environment, with fallbacks, and creates folder
 * chains by recursing to the nearest existing parent before making each level.
 */
#include "XdgDirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zanifa::XdgDirs {

std::string home() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A return of 0 can still mean no entry was found, so the pointer is checked too.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string base(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    return home() + fallback;
}

bool makeDirs(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeDirs(dir.substr(0, slash))) return false;
    // EEXIST covers another process creating the folder after the stat above.
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace zanifa::XdgDirs
