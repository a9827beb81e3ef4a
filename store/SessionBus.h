#pragma once

#include <string>

namespace zanifa {

// Whether a D-Bus address is worth trying: GIO and libdbus start a bus of their own
// (dbus-launch) for an "autolaunch:" address, and a unix socket path that does not exist can
// only fail. Other transports are left to the library to try.
bool busAddressUsable(const std::string& address);

// The session bus is configured (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus) and
// usable: with none, GIO would start one.
bool sessionBusReachable();

}  // namespace zanifa
