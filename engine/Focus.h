#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zanifa {

// Where the keyboard input goes at one moment.
struct Focus {
    std::optional<std::string> app;  // application id (desktop-entry id, else the window class)
    uint64_t window = 0;             // the focused top-level window; 0 when unknown
    bool terminal = false;           // a terminal emulator: it never gets Ctrl+A, Ctrl+C or Ctrl+V
    bool operator==(const Focus&) const = default;
};

}  // namespace zanifa
