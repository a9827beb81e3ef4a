/*
 * Translates the keys of a KeyHold into KWin shortcut names, each mapped to the press it stands
 * for. shortcutsFor() expands the hold, and keyName() finds each key's symbol in the layout KWin
 * is configured with. The names therefore depend on that layout, and the same hold can give others
 * after it changes.
 */
#include "KWinHold.h"

#include <memory>
#include <mutex>
#include <vector>
#include <xkbcommon/xkbcommon.h>

#include "Flow.h"
#include "KWinKeymap.h"
#include "KeyMap.h"

namespace zanifa::kwinkeys {
namespace {

// KWin's layout, compiled again when it changes: its shortcuts match the symbols the keys give
// there. The caller holds the lock while it uses the keymap.
std::mutex keymapMutex;
// Reads the configuration on each call but compiles only when it differs or no keymap exists, so a
// failed compile is tried again next time. A recompile frees the previous keymap, which is why the
// pointer is good only under the lock.
xkb_keymap* currentKeymap() {
    static KWinLayout compiled;
    static std::unique_ptr<xkb_context, void (*)(xkb_context*)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                        xkb_context_unref);
    static std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> keymap(nullptr, xkb_keymap_unref);
    KWinLayout now = KWinLayout::configured();
    if (!keymap || !(now == compiled)) {
        if (!context) return nullptr;
        keymap.reset(now.compile(context.get()));
        compiled = now;
    }
    return keymap.get();
}

// The prefixes have one fixed order, so a set of modifiers has one spelling and can serve as a map
// key. Command with shift and the key v gives "Ctrl+Shift+v".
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
    // These three need no keymap, so they keep their names even when the layout does not compile.
    if (code == KeyCode::returnKey) return "Return";
    if (code == KeyCode::keypadEnter) return "KP_Enter";
    if (code == KeyCode::escape) return "Escape";
    std::optional<int> evdev = KeyMap::evdevFromVirtual(code);
    std::lock_guard lock(keymapMutex);
    xkb_keymap* keymap = currentKeymap();
    if (!evdev || !keymap) return std::nullopt;
    // A Latin letter where a layout has one: shortcuts are named in Latin whatever the first
    // layout writes.
    xkb_keysym_t sym = XKB_KEY_NoSymbol;
    // Symbols below 0x100 are Latin-1. With a Russian layout before a US one, the A key first
    // gives 0x6c6 and then 0x61, which replaces it and ends the search. If no layout has a Latin
    // symbol, the first one found stays. Level 0 is the unshifted symbol, as Shift goes into the
    // prefix.
    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts(keymap); ++layout) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, *evdev + KeyMap::xKeycodeOffset, layout, 0, &syms) < 1) continue;
        if (sym == XKB_KEY_NoSymbol || syms[0] < 0x100) sym = syms[0];
        if (syms[0] < 0x100) break;
    }
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    char name[64];
    if (xkb_keysym_get_name(sym, name, sizeof name) <= 0) return std::nullopt;
    return std::string(name);
}

std::optional<std::string> shortcutName(int64_t code, Mods mods) {
    std::optional<std::string> name = keyName(code);
    if (!name) return std::nullopt;
    return withMods(mods, *name);
}

std::map<std::string, Press> shortcutsFor(const KeyHold& hold) {
    std::map<std::string, Press> shortcuts;
    std::vector<HeldKey> keys = hold.keys;
    // Watched keys come second and emplace() keeps the first entry, so where two give the same
    // name the one from `hold.keys` wins.
    keys.insert(keys.end(), hold.watched.begin(), hold.watched.end());
    for (const HeldKey& key : keys) {
        std::optional<std::string> name = keyName(key.code);
        // A key the layout cannot name is left out, and the others are still held.
        if (!name) continue;
        if (!key.anyMods) {
            shortcuts.emplace(withMods(key.mods, *name), Press{key.code, key.mods});
            continue;
        }
        // A name stands for one exact set of modifiers, so a key held with any of them needs an
        // entry per combination, each with its own modifiers in the Press.
        for (Mods mods : anyModsCombinations) shortcuts.emplace(withMods(mods, *name), Press{key.code, mods});
    }
    return shortcuts;
}

}  // namespace zanifa::kwinkeys
