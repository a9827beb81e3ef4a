#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct wl_keyboard;
struct xkb_context;
struct xkb_keymap;
struct zwp_virtual_keyboard_v1;

namespace zanifa {

class WaylandConnection;

// One keyboard device of our own on the seat, kept for the program's life: a new device's first
// key is lost in GTK, and GTK ignores shortcuts from a made-up keymap. So the device carries the
// compositor's own keymap (as wl_keyboard announces it, else the xkb defaults the compositor
// also starts from), and keys are found by what they give on the active layout.
class VirtualKeyboard {
public:
    // None when the compositor offers no virtual keyboards.
    static std::unique_ptr<VirtualKeyboard> create(WaylandConnection& connection);
    ~VirtualKeyboard();

    // Presses and releases the key that gives `keysym` (an xkb keysym) on the active layout, with
    // Ctrl held when asked. The modifiers are the device's own: keys the user holds on another
    // keyboard do not mix in. False when the keymap has no such key.
    bool press(uint32_t keysym, bool ctrl);
    // The same with any modifiers, by their xkb names ("Shift", "Control", "Mod1", "Mod4", as
    // sway's binding events name them). Returns once the compositor has the key.
    bool press(uint32_t keysym, const std::vector<std::string>& modifiers);
    // The key with this evdev code on the active layout, as the user's own keyboard gives it
    // (what a key gives depends on the layout: a key of theirs we send on must stay theirs).
    bool pressCode(uint32_t evdev, const std::vector<std::string>& modifiers);
    // The evdev code of the key that gives `keysym`: on the active layout, else on the first
    // layout that has it (Ctrl+C on a Cyrillic layout is the key of C on the Latin one).
    std::optional<uint32_t> keyCode(uint32_t keysym) const;
    // What the key with this evdev code gives on the first layout without modifiers; 0 for none.
    uint32_t keysymAt(uint32_t evdev) const;
    // The compositor's active layout (group) index, which an unfocused client is not told.
    void setLayout(uint32_t layout) { layout_ = layout; }
    // The compositor announced that a keyboard went to `layout`. Followed unless it is this
    // device's own passing switch to another layout for a shortcut, which the compositor
    // announces as any keyboard's: the user's layout did not change.
    void layoutAnnounced(uint32_t layout);
    std::string keymapText() const;
    // Gives the device this keymap (xkb text), as the seat does when its layout changes; false
    // when it does not compile.
    bool setKeymap(const std::string& text);

private:
    explicit VirtualKeyboard(WaylandConnection& connection);
    bool readSeatKeymap();
    // Connection thread: takes a keymap the compositor announced; false when it does not compile.
    bool adopt(const char* text);
    void upload();

    WaylandConnection& conn_;
    wl_keyboard* keyboard_ = nullptr;
    zwp_virtual_keyboard_v1* device_ = nullptr;
    xkb_context* context_ = nullptr;
    bool pressMasked(uint32_t keysym, uint32_t mask);
    // The xkb mask of these modifier names; none when the keymap lacks one.
    std::optional<uint32_t> maskOf(const std::vector<std::string>& modifiers) const;
    // Presses and releases `code` in layout `group` with `mask` held, then leaves the device
    // on layout `active` with nothing held.
    bool send(uint32_t code, uint32_t group, uint32_t mask, uint32_t active);
    // Under mutex_: the evdev code and the layout it was found in.
    std::optional<std::pair<uint32_t, uint32_t>> findKey(uint32_t keysym) const;

    // The keymap follows the seat's (a new layout), read from the callers' threads.
    mutable std::mutex mutex_;
    xkb_keymap* keymap_ = nullptr;
    std::string keymapText_;
    uint32_t ctrlMask_ = 0;
    std::atomic<uint32_t> layout_ = 0;
    // The passing layouts of our sends whose announcement is still to come, oldest first.
    std::deque<uint32_t> passing_;
};

}  // namespace zanifa
