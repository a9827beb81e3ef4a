/*
 * Puts a ready-made picture on a layer-shell surface through shared memory. The surface is created
 * on the first show(), reused while it stays open, and destroyed by hide(). Protocol calls and the
 * state they share run through the connection's run(), and listeners record the configure serial
 * and whether the compositor closed the surface. A new surface has to be configured before it may
 * carry a picture, so show() can need two commits.
 */
#include "LayerOverlay.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "WaylandConnection.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace zanifa {
namespace {

// A buffer that frees itself once the compositor releases it.
wl_buffer* shmBuffer(wl_shm* shm, const std::vector<uint32_t>& pixels, int width, int height) {
    // Four bytes per pixel: a 120 × 26 picture takes 12480 bytes, with a stride of 480.
    size_t size = pixels.size() * 4;
    int fd = memfd_create("zanifa-hud", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return nullptr;
    }
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    std::memcpy(map, pixels.data(), size);
    munmap(map, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive on the compositor's side, and libwayland duplicated
    // the descriptor when the request was made, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    // Static because libwayland stores the pointer to the listener, not a copy of it.
    static const wl_buffer_listener release = {[](void*, wl_buffer* b) { wl_buffer_destroy(b); }};
    wl_buffer_add_listener(buffer, &release, nullptr);
    return buffer;
}

}  // namespace

std::unique_ptr<LayerOverlay> LayerOverlay::create(WaylandConnection& connection) {
    // The overlay needs all three globals: the layer shell for the role, the compositor for the
    // surface and shm for the pixels.
    if (!connection.layerShell() || !connection.compositor() || !connection.shm()) return nullptr;
    return std::unique_ptr<LayerOverlay>(new LayerOverlay(connection));
}

LayerOverlay::~LayerOverlay() {
    conn_.run([this] {
        unmap();
        // Destroy requests are only queued; without a flush the panel could linger until something
        // else is sent.
        wl_display_flush(conn_.display());
    });
}

// Connection thread. The layer role goes before the surface it belongs to. Resetting the fields
// makes a second call harmless and has the next show() build a surface that waits for its own
// configure.
void LayerOverlay::unmap() {
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    if (surface_) wl_surface_destroy(surface_);
    layer_ = nullptr;
    surface_ = nullptr;
    configured_ = 0;
    closed_ = false;
}

bool LayerOverlay::show(const std::vector<uint32_t>& pixels, int width, int height, int x, int y) {
    // The pixel count must match exactly, since the buffer's size comes from the vector but its
    // geometry from the arguments: 120 × 26 needs 3120 pixels.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height) return false;
    bool shown = false;
    conn_.run([&] {
        static const zwlr_layer_surface_v1_listener listener = {
            [](void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t, uint32_t) {
                // Later configures arrive here too and are acknowledged at once. The proposed size
                // is ignored, as show() sets its own.
                static_cast<LayerOverlay*>(data)->configured_ = serial;
                zwlr_layer_surface_v1_ack_configure(layer, serial);
            },
            [](void* data, zwlr_layer_surface_v1*) { static_cast<LayerOverlay*>(data)->closed_ = true; },
        };
        // A surface the compositor has closed cannot be shown again, so a fresh one takes its
        // place.
        if (closed_) unmap();
        if (!layer_) {
            surface_ = wl_compositor_create_surface(conn_.compositor());
            // An empty input region: clicks go to the window below.
            wl_region* none = wl_compositor_create_region(conn_.compositor());
            wl_surface_set_input_region(surface_, none);
            wl_region_destroy(none);
            // The null output leaves the choice of output to the compositor.
            layer_ = zwlr_layer_shell_v1_get_layer_surface(conn_.layerShell(), surface_, nullptr,
                                                           ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "zanifa-hud");
            zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
            zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, 0);
            zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
            // Placed from the output's edges, whatever panels reserve.
            zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
        }
        zwlr_layer_surface_v1_set_size(layer_, width, height);
        // The margins run top, right, bottom, left. With the anchor at the top left, y and x
        // become the panel's position.
        zwlr_layer_surface_v1_set_margin(layer_, y, 0, 0, x);
        // A buffer may only follow the first configure, which a commit without one asks for;
        // after that, size, place and picture change together in one commit.
        if (configured_ == 0) {
            wl_surface_commit(surface_);
            conn_.roundtrip();
            // Without a configure the surface is kept, and the next show() commits and waits
            // again.
            if (configured_ == 0 || closed_) return;
        }
        wl_buffer* buffer = shmBuffer(conn_.shm(), pixels, width, height);
        // Nothing has been attached or committed yet, so a picture shown earlier stays as it was.
        if (!buffer) return;
        wl_surface_attach(surface_, buffer, 0, 0);
        wl_surface_damage(surface_, 0, 0, width, height);
        wl_surface_commit(surface_);
        // The round trip lets a close sent in answer to this commit arrive before the result is
        // decided.
        shown = conn_.roundtrip() && !closed_;
    });
    return shown;
}

// Destroys the surface instead of blanking it, so the next show() goes through the first configure
// again. Harmless when nothing is shown.
void LayerOverlay::hide() {
    conn_.run([this] {
        unmap();
        wl_display_flush(conn_.display());
    });
}

}  // namespace zanifa
