#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace zanifa {

// The keyboard layout KWin types our fake keys with: the one set in System Settings
// ($XDG_CONFIG_HOME/kxkbrc, [Layout] with Use=true), else xkbcommon's defaults (XKB_DEFAULT_*),
// as KWin itself chooses. Its first layout decides which key gives a letter.
struct KWinLayout {
    std::string model, layout, variant, options;
    // From the text of a kxkbrc; empty fields when it sets no layout.
    static KWinLayout parse(const std::string& kxkbrc);
    // From the user's kxkbrc.
    static KWinLayout configured();
    // The keymap (null when xkbcommon cannot compile it); the caller unrefs it.
    xkb_keymap* compile(xkb_context* context) const;
    bool operator==(const KWinLayout&) const = default;
};

// The evdev code of the key that gives `keysym` without modifiers on the first layout that has
// it; none when no key does.
std::optional<uint32_t> evdevCodeOf(xkb_keymap* keymap, uint32_t keysym);

}  // namespace zanifa
