// A surface that prints "key CODE" (the evdev code) for every key pressed in it.
//   --inhibit   a window (app id zanifa.test.Inhibitor) that asks the compositor to let it have
//               every key, as a VM viewer or remote desktop does (keyboard-shortcuts-inhibit);
//               prints "active" once granted, "inactive" when taken back
//   --launcher  no window: an overlay layer surface that takes the keyboard, as launchers
//               (wofi, fuzzel) do; prints "focused" when it has the keyboard
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// Shared by the listeners, which are plain functions with no user data. They are filled during the
// roundtrip in main, and which of the last two managers is needed depends on the mode.
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
wl_seat* seat = nullptr;
xdg_wm_base* shell = nullptr;
zwp_keyboard_shortcuts_inhibit_manager_v1* inhibitManager = nullptr;
zwlr_layer_shell_v1* layerShell = nullptr;
// Set from the command line before the display is opened, and read when the keyboard enters the
// surface.
bool inhibit = false;
wl_surface* surface = nullptr;
// Made at most once, on the first focus with --inhibit; null for the whole run with --launcher.
zwp_keyboard_shortcuts_inhibitor_v1* inhibitor = nullptr;
bool closed = false;

// Flushed line by line, because a test reads this through a pipe and waits for the words.
void say(const char* format, unsigned value = 0) {
    std::printf(format, value);
    std::fflush(stdout);
}

const zwp_keyboard_shortcuts_inhibitor_v1_listener inhibitorListener = {
    [](void*, zwp_keyboard_shortcuts_inhibitor_v1*) { say("active\n"); },
    [](void*, zwp_keyboard_shortcuts_inhibitor_v1*) { say("inactive\n"); },
};

// One handler for each keyboard event, by position in the protocol. The first closes the keymap
// descriptor, which would otherwise leak each time a keymap is sent.
const wl_keyboard_listener keyboardListener = {
    [](void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); },
    // Asked for on the first focus, as such programs do when they take the keyboard.
    [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
        // The launcher reports every focus, not just the first. With --inhibit focus itself is
        // silent, and the sign to wait for is "active".
        if (!inhibit) say("focused\n");
        // Returning to the window must not ask again: a second inhibitor for the same surface and
        // seat is a protocol error.
        if (!inhibit || inhibitor) return;
        inhibitor = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(inhibitManager, surface, seat);
        zwp_keyboard_shortcuts_inhibitor_v1_add_listener(inhibitor, &inhibitorListener, nullptr);
    },
    [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
        // Only presses count, so a key going down and up prints a single line.
        if (state == WL_KEYBOARD_KEY_STATE_PRESSED) say("key %u\n", key);
    },
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const wl_seat_listener seatListener = {
    [](void*, wl_seat* s, uint32_t capabilities) {
        // Static, so a repeated capabilities event does not add a second keyboard and double the
        // output.
        static wl_keyboard* keyboard = nullptr;
        if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard) {
            keyboard = wl_seat_get_keyboard(s);
            wl_keyboard_add_listener(keyboard, &keyboardListener, nullptr);
        }
    },
    [](void*, wl_seat*, const char*) {},
};

// Pings must be answered or the compositor may take the window for a hung one.
const xdg_wm_base_listener shellListener = {
    [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

// Binds what it knows and passes over the rest, so both managers may be bound whatever the mode;
// main decides which one has to be there.
void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (is(wl_compositor_interface)) {
        compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (is(wl_shm_interface)) {
        shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (is(wl_seat_interface) && !seat) {
        // Never more than was offered, and at most 5, which is as far as the keyboard listener has
        // handlers: an offer of 4 binds 4, an offer of 9 binds 5. Only the first seat is taken.
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
        wl_seat_add_listener(seat, &seatListener, nullptr);
    } else if (is(xdg_wm_base_interface)) {
        shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(shell, &shellListener, nullptr);
    } else if (is(zwp_keyboard_shortcuts_inhibit_manager_v1_interface)) {
        inhibitManager = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
    } else if (is(zwlr_layer_shell_v1_interface)) {
        // Bound at version 1, where the layer surface has just the two events that layerListener
        // handles.
        layerShell = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
    }
}

const wl_registry_listener registryListener = {onGlobal, [](void*, wl_registry*, uint32_t) {}};

// A plain white buffer of the size the compositor asked for (or 200×100).
wl_buffer* whiteBuffer(int width, int height) {
    // A row of 200 pixels takes 800 bytes, and 100 rows take 80000.
    int stride = width * 4, size = stride * height;
    int fd = memfd_create("zanifa-inhibitor", MFD_CLOEXEC);
    // Gives the empty memory file its length; touching a mapping beyond the file's end would kill
    // the process.
    if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return nullptr;
    std::memset(pixels, 0xFF, size);
    // Writing is finished and the contents live on in the file, so the mapping is not needed when
    // the compositor reads it.
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // Destroying the pool leaves the buffer made from it valid, and the descriptor was duplicated
    // for sending, so neither is kept.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// The starting size for both modes, and the size the launcher asks for; a configure with real
// dimensions replaces it.
int width = 200, height = 100;

const xdg_toplevel_listener toplevelListener = {
    [](void*, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
        // Zero leaves the choice to the client, so the current size stands.
        if (w > 0 && h > 0) width = w, height = h;
    },
    [](void*, xdg_toplevel*) { closed = true; },
    [](void*, xdg_toplevel*, int32_t, int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

// Shared by the window and the layer surface. Call it only after a configure has been
// acknowledged: a buffer committed earlier is a protocol error for both kinds.
void draw() {
    wl_surface_attach(surface, whiteBuffer(width, height), 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
}

// The toplevel's size event comes before this one, so width and height are already those of this
// configure when it draws.
const xdg_surface_listener surfaceListener = {
    [](void*, xdg_surface* xdgSurface, uint32_t serial) {
        xdg_surface_ack_configure(xdgSurface, serial);
        draw();
    },
};

// A layer surface gets its size and serial in one event, unlike the window, so the
// acknowledgement, the new size and the drawing are all done here.
const zwlr_layer_surface_v1_listener layerListener = {
    [](void*, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t w, uint32_t h) {
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        if (w > 0 && h > 0) width = static_cast<int>(w), height = static_cast<int>(h);
        draw();
    },
    [](void*, zwlr_layer_surface_v1*) { closed = true; },
};

}  // namespace

int main(int argc, char** argv) {
    // With no argument the mode is empty, matches neither option and leads to the usage text and
    // exit code 2.
    std::string mode = argc > 1 ? argv[1] : "";
    inhibit = mode == "--inhibit";
    if (!inhibit && mode != "--launcher") {
        std::fprintf(stderr, "usage: %s --inhibit | --launcher\n", argv[0]);
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return 1;
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, nullptr);
    wl_display_roundtrip(display);
    // The mode picks which manager is required: a compositor without layer shell can still run
    // --inhibit, and one without the inhibit manager can still run --launcher. The other four are
    // required in both modes.
    if (!compositor || !shm || !seat || !shell || !(inhibit ? inhibitManager != nullptr : layerShell != nullptr)) {
        std::fprintf(stderr, "the compositor lacks a global this client needs\n");
        return 2;
    }
    surface = wl_compositor_create_surface(compositor);
    // From here the surface gets its one role, window or layer surface; it cannot have both.
    if (inhibit) {
        xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(shell, surface);
        xdg_surface_add_listener(xdgSurface, &surfaceListener, nullptr);
        xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
        xdg_toplevel_add_listener(toplevel, &toplevelListener, nullptr);
        xdg_toplevel_set_app_id(toplevel, "zanifa.test.Inhibitor");
    } else {
        // No output is named, so the compositor chooses the screen. The overlay layer lies above
        // ordinary windows.
        zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
            layerShell, surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "zanifa-test-launcher");
        zwlr_layer_surface_v1_add_listener(layer, &layerListener, nullptr);
        // The surface is anchored to no edge, so it must give both dimensions itself; a zero would
        // be refused.
        zwlr_layer_surface_v1_set_size(layer, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        // Asks for the keyboard without a click, which is what brings the enter event and the word
        // "focused".
        zwlr_layer_surface_v1_set_keyboard_interactivity(layer, 1);
    }
    // Commits the role and its settings with no buffer yet. The compositor replies with a
    // configure, and its handler draws for the first time.
    wl_surface_commit(surface);
    // Sleeps for events between rounds; ends when the surface is closed or the connection is lost,
    // both with exit code 0.
    while (!closed && wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
