#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KeySender.h"

struct org_kde_kwin_fake_input;
struct wl_registry;
struct xkb_context;
struct xkb_keymap;

namespace zanifa {

class WaylandConnection;

// Synthetic keys on KWin, which has no virtual-keyboard protocol, through
// org_kde_kwin_fake_input. KWin offers that global only to a program whose installed desktop
// entry lists it in X-KDE-Wayland-Interfaces and whose Exec is that program's binary; to anyone
// else the global is simply missing.
class KWinFakeInput : public KeySender {
public:
    // None when KWin does not offer fake input to this program; `why` then says what to do.
    static std::unique_ptr<KWinFakeInput> create(WaylandConnection& connection, std::string* why = nullptr);
    ~KWinFakeInput() override;

    // Presses and releases the key that gives `keysym` on the first layout, holding the named
    // modifiers ("Shift", "Control", "Mod1", "Mod4"). Returns once KWin has the key; false when
    // the keymap has no such key.
    bool press(uint32_t keysym, const std::vector<std::string>& modifiers = {});

    // Only presses or only releases that key: a key held down, which KWin repeats.
    bool key(uint32_t keysym, bool down);

    void selectAll() override;
    void copy() override;
    void paste() override;
    void enter() override;
    void collapseToEnd() override;

    // The sentence shown when KWin refuses fake input to the binary at `exe`.
    static std::string refusal(const std::string& exe);
    static constexpr const char* interfaceName = "org_kde_kwin_fake_input";

private:
    explicit KWinFakeInput(WaylandConnection& connection) : conn_(connection) {}
    std::optional<uint32_t> keyCode(uint32_t keysym) const;

    WaylandConnection& conn_;
    wl_registry* registry_ = nullptr;
    org_kde_kwin_fake_input* fake_ = nullptr;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
};

}  // namespace zanifa
