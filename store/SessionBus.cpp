/*
 * Decides whether a session bus can be contacted without a new one being started. busAddressUsable
 * splits an address list at semicolons and wants one entry worth trying, and sessionBusReachable
 * feeds it the environment's address or, when that is unset or empty, tests the default socket
 * itself.
 */
#include "SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>

namespace zanifa {
namespace {

bool isSocket(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

bool busAddressUsable(const std::string& all) {
    bool any = false;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        std::string entry = all.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        // One such entry rejects the whole list, even after a usable one.
        if (entry.rfind("autolaunch:", 0) == 0) return false;
        if (entry.rfind("unix:", 0) == 0) {
            auto key = entry.find("path=");
            // In "unix:path=/x,guid=1" the key sits at 5, right after the prefix; elsewhere it
            // must follow a comma.
            if (key != std::string::npos && (key == 5 || entry[key - 1] == ',')) {
                std::string path = entry.substr(key + 5, entry.find(',', key) - (key + 5));
                if (isSocket(path)) any = true;
                continue;
            }
        }
        any = true;
    }
    return any;
}

bool sessionBusReachable() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        return runtime && *runtime && isSocket(std::string(runtime) + "/bus");
    }
    return busAddressUsable(address);
}

}  // namespace zanifa
