#include "VirtualKeyboard.h"

#include <chrono>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "WaylandConnection.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace zanifa {
namespace {

uint32_t millisecondsNow() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The keymap as the protocol wants it: a sealed-size file holding the text and its NUL.
int keymapFile(const std::string& text) {
    int fd = memfd_create("zanifa-keymap", MFD_CLOEXEC);
    if (fd < 0) return -1;
    size_t size = text.size() + 1;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        write(fd, text.c_str(), size) != static_cast<ssize_t>(size)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<VirtualKeyboard> VirtualKeyboard::create(WaylandConnection& connection) {
    if (!connection.virtualKeyboard() || !connection.seat()) return nullptr;
    std::unique_ptr<VirtualKeyboard> k(new VirtualKeyboard(connection));
    k->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!k->context_) return nullptr;
    bool ok = false;
    connection.run([&] {
        if (!k->readSeatKeymap()) {
            // A seat without a keyboard yet (a headless one, or before any is plugged in): the
            // compositor compiles its keymap from the same defaults (XKB_DEFAULT_* or evdev/us).
            k->keymap_ = xkb_keymap_new_from_names(k->context_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
            if (!k->keymap_) return;
            char* text = xkb_keymap_get_as_string(k->keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
            k->keymapText_ = text ? text : "";
            free(text);
        }
        k->ctrlMask_ = 1u << xkb_keymap_mod_get_index(k->keymap_, XKB_MOD_NAME_CTRL);
        k->device_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
            connection.virtualKeyboard(), connection.seat());
        k->upload();
        ok = connection.roundtrip();
        // Our device gave the seat its keyboard: listen from now on, for the user's keymaps.
        if (ok && !k->keyboard_) k->readSeatKeymap();
    });
    if (!ok || !k->device_) return nullptr;
    return k;
}

VirtualKeyboard::VirtualKeyboard(WaylandConnection& connection) : conn_(connection) {}

VirtualKeyboard::~VirtualKeyboard() {
    conn_.run([this] {
        if (device_) zwp_virtual_keyboard_v1_destroy(device_);
        if (keyboard_) wl_keyboard_destroy(keyboard_);
        wl_display_flush(conn_.display());
    });
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
}

// Connection thread.
void VirtualKeyboard::upload() {
    int fd = keymapFile(keymapText_);
    if (fd < 0) return;
    zwp_virtual_keyboard_v1_keymap(device_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<uint32_t>(keymapText_.size() + 1));
    close(fd);
}

bool VirtualKeyboard::adopt(const char* text) {
    xkb_keymap* keymap = xkb_keymap_new_from_string(context_, text, XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return false;
    char* canonical = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    std::string compiled = canonical ? canonical : "";
    free(canonical);
    {
        std::lock_guard lock(mutex_);
        if (keymap_ && compiled == keymapText_) {
            xkb_keymap_unref(keymap);
            return true;
        }
        if (keymap_) xkb_keymap_unref(keymap_);
        keymap_ = keymap;
        keymapText_ = std::move(compiled);
        ctrlMask_ = 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CTRL);
    }
    // Our keys must mean on the new layout what they mean to the user's keyboard.
    if (device_) upload();
    return true;
}

// Connection thread. A new wl_keyboard is sent the seat's keymap at once, and again whenever
// it changes (another layout set, or a keyboard with a keymap of its own typed last).
bool VirtualKeyboard::readSeatKeymap() {
    if (!(conn_.seatCapabilities() & WL_SEAT_CAPABILITY_KEYBOARD)) return false;

    static const wl_keyboard_listener keyboardListener = {
        [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
            auto* self = static_cast<VirtualKeyboard*>(data);
            if (self && format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
                void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
                if (map != MAP_FAILED) {
                    // The text ends within `size`; a keymap that does not compile is left out.
                    std::string text(static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size));
                    munmap(map, size);
                    self->adopt(text.c_str());
                }
            }
            close(fd);
        },
        [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
        [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
        [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
        [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
        [](void*, wl_keyboard*, int32_t, int32_t) {},
    };
    keyboard_ = wl_seat_get_keyboard(conn_.seat());
    wl_keyboard_add_listener(keyboard_, &keyboardListener, this);
    conn_.roundtrip();
    return keymap_ != nullptr;
}

bool VirtualKeyboard::setKeymap(const std::string& text) {
    bool ok = false;
    return conn_.run([&] { ok = adopt(text.c_str()) && conn_.roundtrip(); }) && ok;
}

std::string VirtualKeyboard::keymapText() const {
    std::lock_guard lock(mutex_);
    return keymapText_;
}

std::optional<uint32_t> VirtualKeyboard::keyCode(uint32_t keysym) const {
    std::lock_guard lock(mutex_);
    if (auto key = findKey(keysym)) return key->first;
    return std::nullopt;
}

std::optional<std::pair<uint32_t, uint32_t>> VirtualKeyboard::findKey(uint32_t keysym) const {
    uint32_t active = layout_;
    xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap_);
    auto find = [&](xkb_layout_index_t layout) -> std::optional<std::pair<uint32_t, uint32_t>> {
        for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap_); kc <= xkb_keymap_max_keycode(keymap_); ++kc) {
            const xkb_keysym_t* syms = nullptr;
            int n = xkb_keymap_key_get_syms_by_level(keymap_, kc, layout, 0, &syms);
            for (int i = 0; i < n; ++i)
                if (syms[i] == keysym) return std::pair{kc - 8, layout};  // xkb codes are evdev codes plus 8
        }
        return std::nullopt;
    };
    if (active < layouts)
        if (auto kc = find(active)) return kc;
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout)
        if (auto kc = find(layout)) return kc;
    return std::nullopt;
}

uint32_t VirtualKeyboard::keysymAt(uint32_t evdev) const {
    std::lock_guard lock(mutex_);
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(keymap_, evdev + 8, 0, 0, &syms);
    return n > 0 ? syms[0] : 0;
}

bool VirtualKeyboard::press(uint32_t keysym, bool ctrl) {
    uint32_t mask = 0;
    if (ctrl) {
        std::lock_guard lock(mutex_);
        mask = ctrlMask_;
    }
    return pressMasked(keysym, mask);
}

std::optional<uint32_t> VirtualKeyboard::maskOf(const std::vector<std::string>& modifiers) const {
    std::lock_guard lock(mutex_);
    uint32_t mask = 0;
    for (const std::string& name : modifiers) {
        xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, name.c_str());
        if (index == XKB_MOD_INVALID) return std::nullopt;
        mask |= 1u << index;
    }
    return mask;
}

bool VirtualKeyboard::press(uint32_t keysym, const std::vector<std::string>& modifiers) {
    std::optional<uint32_t> mask = maskOf(modifiers);
    return mask && pressMasked(keysym, *mask);
}

bool VirtualKeyboard::pressCode(uint32_t evdev, const std::vector<std::string>& modifiers) {
    std::optional<uint32_t> mask = maskOf(modifiers);
    uint32_t active = layout_;
    return mask && send(evdev, active, *mask, active);
}

bool VirtualKeyboard::pressMasked(uint32_t keysym, uint32_t mask) {
    std::optional<std::pair<uint32_t, uint32_t>> key;
    {
        std::lock_guard lock(mutex_);
        key = findKey(keysym);
    }
    if (!key) return false;
    // The key in the group that gives the keysym (Ctrl+C on a Cyrillic layout is sent in the
    // Latin group: shortcuts read the keysym of the group they are given), then back.
    return send(key->first, key->second, mask, layout_);
}

void VirtualKeyboard::layoutAnnounced(uint32_t layout) {
    {
        std::lock_guard lock(mutex_);
        if (!passing_.empty() && passing_.front() == layout) {
            passing_.pop_front();
            return;
        }
    }
    layout_ = layout;
}

bool VirtualKeyboard::send(uint32_t code, uint32_t group, uint32_t mask, uint32_t active) {
    if (group != active) {
        std::lock_guard lock(mutex_);
        passing_.push_back(group);
        // Where nobody passes the announcements on, only the latest few are kept.
        if (passing_.size() > 16) passing_.pop_front();
    }
    bool handled = false;
    bool ran = conn_.run([&] {
        uint32_t time = millisecondsNow();
        // From the active layout, whatever a new keymap left the device on, so that the
        // compositor surely announces the passing switch we expect.
        if (group != active) zwp_virtual_keyboard_v1_modifiers(device_, 0, 0, 0, active);
        zwp_virtual_keyboard_v1_modifiers(device_, mask, 0, 0, group);
        zwp_virtual_keyboard_v1_key(device_, time, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(device_, time, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        if (mask || group != active) zwp_virtual_keyboard_v1_modifiers(device_, 0, 0, 0, active);
        // Whatever the caller does next (rebinding the key, say) comes after the key.
        handled = conn_.roundtrip();
    });
    return ran && handled;
}

}  // namespace zanifa
