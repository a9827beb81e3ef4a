#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zanifa {

// What the sway backend reads from sway's JSON: windows of the tree and the events about them.
struct SwayWindow {
    int64_t id = 0;
    // app_id of a Wayland window, the X11 class of an XWayland one; none when it has neither.
    std::optional<std::string> app;
    std::optional<std::string> instance;  // an XWayland window's X11 instance
    int pid = 0;                          // the client's process; 0 when sway does not know it
    int x = 0, y = 0, width = 0, height = 0;  // the window's rectangle on the whole desktop
    bool operator==(const SwayWindow&) const = default;
};

struct SwayBinding {
    std::string command;                 // as bound, e.g. "nop zanifa"
    std::string symbol;                  // the key's keysym name, e.g. "Return"; empty when bound by code
    std::vector<std::string> modifiers;  // e.g. "Shift", "Control", "Mod1", "Mod4"
    uint32_t inputCode = 0;              // the xkb key code, when bound by code
};

struct SwayWindowChange {
    std::string change;  // "focus", "new", "close", "title", ...
    SwayWindow window;
};

namespace swaytree {

// The window that has focus in a GET_TREE reply; none when a workspace (no window) has it.
std::optional<SwayWindow> focusedWindow(const std::string& treeJson);
// Every window in a GET_TREE reply, the scratchpad's too, in the tree's order.
std::vector<SwayWindow> windows(const std::string& treeJson);
// The node id the first seat's keyboard focus is on in a GET_SEATS reply: 0 when no window has
// it (a layer surface such as a launcher took the keyboard); none for an unreadable reply.
std::optional<int64_t> seatFocus(const std::string& seatsJson);
std::optional<SwayBinding> bindingEvent(const std::string& payload);
std::optional<SwayWindowChange> windowEvent(const std::string& payload);
// The "change" of any event ("focus", "init", ...); empty when it has none.
std::string eventChange(const std::string& payload);
// The rectangle of the focused output in a GET_OUTPUTS reply (as a window without an app).
std::optional<SwayWindow> focusedOutput(const std::string& outputsJson);
// The layout index of the first keyboard in a GET_INPUTS reply, or of the keyboard an input
// event is about.
std::optional<uint32_t> activeLayout(const std::string& inputsJson);

}  // namespace swaytree
}  // namespace zanifa
