// A window that asks the compositor to let it have every key, as a VM viewer or remote desktop
// does (keyboard-shortcuts-inhibit). Prints "active" once the compositor grants that, "inactive"
// when it takes it back, and "key CODE" (the evdev code) for every key pressed in it. Its app id
// is zanifa.test.Inhibitor.
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The listeners are lambdas without captures and get no user data, so everything they share is
// kept here. The globals stay null until onGlobal binds them, and main checks them before use.
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
wl_seat* seat = nullptr;
xdg_wm_base* shell = nullptr;
zwp_keyboard_shortcuts_inhibit_manager_v1* inhibitManager = nullptr;
wl_surface* surface = nullptr;
// Null until the first focus; afterwards it also marks that the request has been made.
zwp_keyboard_shortcuts_inhibitor_v1* inhibitor = nullptr;
bool closed = false;

// stdout is fully buffered when it goes to a pipe, so without the flush a waiting test would not
// see the line in time. Formats with no conversion simply ignore the value.
void say(const char* format, unsigned value = 0) {
    std::printf(format, value);
    std::fflush(stdout);
}

const zwp_keyboard_shortcuts_inhibitor_v1_listener inhibitorListener = {
    [](void*, zwp_keyboard_shortcuts_inhibitor_v1*) { say("active\n"); },
    [](void*, zwp_keyboard_shortcuts_inhibitor_v1*) { say("inactive\n"); },
};

// The entries stand in the protocol's order: keymap, enter, leave, key, modifiers, repeat info.
// The keymap is not needed, as codes are printed raw, but its descriptor belongs to the client and
// must be closed.
const wl_keyboard_listener keyboardListener = {
    [](void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); },
    // Asked for on the first focus, as such programs do when they take the keyboard.
    [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
        // The protocol allows one inhibitor for a surface and seat, so a second request on a later
        // focus would be an error that ends the connection.
        if (inhibitor) return;
        inhibitor = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(inhibitManager, surface, seat);
        zwp_keyboard_shortcuts_inhibitor_v1_add_listener(inhibitor, &inhibitorListener, nullptr);
    },
    [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
        // Releases are dropped, so one tap gives one line.
        if (state == WL_KEYBOARD_KEY_STATE_PRESSED) say("key %u\n", key);
    },
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const wl_seat_listener seatListener = {
    [](void*, wl_seat* s, uint32_t capabilities) {
        // Capabilities can be announced again, for example when a device is added; the keyboard is
        // made once, or each key would be printed twice.
        static wl_keyboard* keyboard = nullptr;
        if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard) {
            keyboard = wl_seat_get_keyboard(s);
            wl_keyboard_add_listener(keyboard, &keyboardListener, nullptr);
        }
    },
    [](void*, wl_seat*, const char*) {},
};

// A client that leaves pings unanswered may be treated as hung.
const xdg_wm_base_listener shellListener = {
    [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

// Called once for each global while main waits in its roundtrip. Globals are told apart by
// interface name, since the numeric name is only the handle for binding.
void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (is(wl_compositor_interface)) {
        compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (is(wl_shm_interface)) {
        shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (is(wl_seat_interface) && !seat) {
        // Takes the lower of the offered version and 5: an offer of 3 binds 3, an offer of 8 binds
        // 5. Binding above the offer is a protocol error, and the keyboard listener has handlers
        // only for the events up to that version.
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
        wl_seat_add_listener(seat, &seatListener, nullptr);
    } else if (is(xdg_wm_base_interface)) {
        shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(shell, &shellListener, nullptr);
    } else if (is(zwp_keyboard_shortcuts_inhibit_manager_v1_interface)) {
        inhibitManager = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
    }
}

// Removed globals are ignored; the client lives too briefly to follow them.
const wl_registry_listener registryListener = {onGlobal, [](void*, wl_registry*, uint32_t) {}};

// A plain white buffer of the size the compositor asked for (or 200×100).
wl_buffer* whiteBuffer(int width, int height) {
    // Four bytes a pixel: 200×100 gives a stride of 800 and a size of 80000 bytes.
    int stride = width * 4, size = stride * height;
    int fd = memfd_create("zanifa-inhibitor", MFD_CLOEXEC);
    // The new memory file is empty and has to be given its size before it is mapped and written.
    if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return nullptr;
    // All bits set is white in this format, whose fourth byte is unused.
    std::memset(pixels, 0xFF, size);
    // The pixels stay in the shared file after the mapping goes.
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive on the compositor's side, and libwayland has its
    // own duplicate of the descriptor to send, so both can be let go here.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

int width = 200, height = 100;

const xdg_toplevel_listener toplevelListener = {
    [](void*, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
        // A zero size means the client may choose, so the previous size is kept, 200×100 at first.
        if (w > 0 && h > 0) width = w, height = h;
    },
    [](void*, xdg_toplevel*) { closed = true; },
    [](void*, xdg_toplevel*, int32_t, int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

const xdg_surface_listener surfaceListener = {
    [](void*, xdg_surface* xdgSurface, uint32_t serial) {
        // The acknowledgement must precede the commit that answers this configure.
        xdg_surface_ack_configure(xdgSurface, serial);
        wl_surface_attach(surface, whiteBuffer(width, height), 0, 0);
        wl_surface_damage(surface, 0, 0, width, height);
        wl_surface_commit(surface);
    },
};

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return 1;
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, nullptr);
    // The registry's announcements come before the roundtrip's own answer, so after this line
    // every global on offer has been through onGlobal.
    wl_display_roundtrip(display);
    if (!compositor || !shm || !seat || !shell || !inhibitManager) {
        std::fprintf(stderr, "the compositor lacks a global this client needs\n");
        return 2;
    }
    surface = wl_compositor_create_surface(compositor);
    xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(shell, surface);
    xdg_surface_add_listener(xdgSurface, &surfaceListener, nullptr);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, nullptr);
    xdg_toplevel_set_app_id(toplevel, "zanifa.test.Inhibitor");
    // A first commit without a buffer, as xdg-shell requires: it asks for a configure, and the
    // handler for that attaches the first buffer and so makes the window appear. Title-like
    // properties such as the app id are set before it.
    wl_surface_commit(surface);
    // Each call sends pending requests and sleeps until events come; it ends on the close event or
    // when the connection fails.
    while (!closed && wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
