#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct wl_buffer;
struct wl_surface;
struct zwlr_layer_surface_v1;

namespace zanifa {

class WaylandConnection;

// A picture above every window (the layer shell's overlay layer) that takes neither the keyboard
// nor the pointer: the focused window keeps its focus, and so do the compositor's bindings.
// Placed by its top-left corner relative to the output the compositor chooses (the focused one).
class LayerOverlay {
public:
    // None when the compositor has no layer shell.
    static std::unique_ptr<LayerOverlay> create(WaylandConnection& connection);
    ~LayerOverlay();

    // Shows `pixels` (premultiplied ARGB32, `width` × `height`, rows packed) with its top-left at
    // (x, y) on the output, replacing what was shown. False when the compositor refused it.
    bool show(const std::vector<uint32_t>& pixels, int width, int height, int x, int y);
    void hide();

private:
    explicit LayerOverlay(WaylandConnection& connection) : conn_(connection) {}
    void unmap();

    WaylandConnection& conn_;
    // Connection thread only.
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    uint32_t configured_ = 0;  // serial of the last configure, 0 before the first
    bool closed_ = false;
};

}  // namespace zanifa
