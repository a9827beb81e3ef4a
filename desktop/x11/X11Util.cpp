/*
 * Wraps the Xlib calls that can fail when a window vanishes, and copies their results into
 * standard containers so callers free nothing. recordError, once installed by
 * ignoreProtocolErrors, hands the serial of a failed request to the live ErrorTraps of the same
 * display, which find each other through one locked list.
 */
#include "X11Util.h"

#include <mutex>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace zanifa::x11 {
namespace {

// The error handler is process-wide, so displays used on different threads meet in this list.
std::mutex trapsLock;
std::vector<ErrorTrap*> traps;

}  // namespace

// Nested traps on one display both get the serial. Xlib ignores the returned value; returning at
// all is what keeps the process running.
int recordError(Display* dpy, XErrorEvent* ev) {
    std::lock_guard<std::mutex> g(trapsLock);
    for (ErrorTrap* t : traps)
        if (t->dpy_ == dpy) t->failed_.push_back(ev->serial);
    return 0;
}

void ignoreProtocolErrors() {
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(recordError); });
}

ErrorTrap::ErrorTrap(Display* dpy) : dpy_(dpy) {
    std::lock_guard<std::mutex> g(trapsLock);
    traps.push_back(this);
}

ErrorTrap::~ErrorTrap() {
    std::lock_guard<std::mutex> g(trapsLock);
    std::erase(traps, this);
}

// The length counts 32-bit units, so 4096 reads at most 16384 bytes and cuts off the rest. A
// missing property gives nullopt, an empty one an empty string.
std::optional<std::string> stringProperty(Display* dpy, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 4096, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success)
        return std::nullopt;
    std::optional<std::string> out;
    if (data && format == 8 && type != None) out = std::string(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    if (out) {
        // Some clients count the terminating NUL in the property.
        while (!out->empty() && out->back() == '\0') out->pop_back();
    }
    return out;
}

// Returns an empty vector for a missing property, a wrong type or a failed request alike.
std::vector<unsigned long> cardinalProperty(Display* dpy, Window w, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(dpy, w, property, 0, 65536, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && actual == type) {
        // Xlib hands 32-bit properties back as longs.
        auto* values = reinterpret_cast<unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

std::pair<std::string, std::string> wmClass(Display* dpy, Window w) {
    XClassHint hint{nullptr, nullptr};
    std::pair<std::string, std::string> out;
    if (XGetClassHint(dpy, w, &hint)) {
        if (hint.res_name) out.first = hint.res_name;
        if (hint.res_class) out.second = hint.res_class;
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return out;
}

}  // namespace zanifa::x11
