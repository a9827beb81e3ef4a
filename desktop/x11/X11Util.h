#pragma once

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace zanifa::x11 {

// Windows vanish between the question and the answer; Xlib's default handler would end the
// process for that. Installs, once, a handler that ignores protocol errors.
void ignoreProtocolErrors();

// Collects the protocol errors of one display while it lives (needs ignoreProtocolErrors()).
class ErrorTrap {
public:
    explicit ErrorTrap(Display* dpy);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Request serials that failed, after an XSync.
    const std::vector<unsigned long>& failedSerials() const { return failed_; }

private:
    friend int recordError(Display*, XErrorEvent*);
    Display* dpy_;
    std::vector<unsigned long> failed_;
};

std::optional<std::string> stringProperty(Display* dpy, Window w, Atom property);
std::vector<unsigned long> cardinalProperty(Display* dpy, Window w, Atom property, Atom type);
// WM_CLASS as (instance, class).
std::pair<std::string, std::string> wmClass(Display* dpy, Window w);

}  // namespace zanifa::x11
