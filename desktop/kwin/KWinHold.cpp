#include "KWinHold.h"

#include <memory>
#include <xkbcommon/xkbcommon.h>

#include "Flow.h"
#include "KeyMap.h"

namespace zanifa::kwinkeys {
namespace {

// The default layout, as KWin's fake input types with it.
xkb_keymap* defaultKeymap() {
    static std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> keymap = [] {
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_keymap* k = context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        if (context) xkb_context_unref(context);
        return std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)>(k, xkb_keymap_unref);
    }();
    return keymap.get();
}

std::string withMods(Mods mods, const std::string& key) {
    std::string name;
    if (mods.contains(Mods::command())) name += "Ctrl+";
    if (mods.contains(Mods::option())) name += "Alt+";
    if (mods.contains(Mods::shift())) name += "Shift+";
    if (mods.contains(Mods::control())) name += "Super+";
    return name + key;
}

}  // namespace

std::optional<std::string> keyName(int64_t code) {
    if (code == KeyCode::returnKey) return "Return";
    if (code == KeyCode::keypadEnter) return "KP_Enter";
    if (code == KeyCode::escape) return "Escape";
    std::optional<int> evdev = KeyMap::evdevFromVirtual(code);
    xkb_keymap* keymap = defaultKeymap();
    if (!evdev || !keymap) return std::nullopt;
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, *evdev + KeyMap::xKeycodeOffset, 0, 0, &syms) < 1)
        return std::nullopt;
    char name[64];
    if (xkb_keysym_get_name(syms[0], name, sizeof name) <= 0) return std::nullopt;
    return std::string(name);
}

std::optional<std::string> shortcutName(int64_t code, Mods mods) {
    std::optional<std::string> name = keyName(code);
    if (!name) return std::nullopt;
    return withMods(mods, *name);
}

std::map<std::string, Press> shortcutsFor(const KeyHold& hold) {
    std::map<std::string, Press> shortcuts;
    for (const HeldKey& key : hold.keys) {
        std::optional<std::string> name = keyName(key.code);
        if (!name) continue;
        if (!key.anyMods) {
            shortcuts.emplace(withMods(key.mods, *name), Press{key.code, key.mods});
            continue;
        }
        for (Mods mods : anyModsCombinations) shortcuts.emplace(withMods(mods, *name), Press{key.code, mods});
    }
    return shortcuts;
}

}  // namespace zanifa::kwinkeys
