/*
 * Types keys into KWin through its fake-input Wayland global. create() binds the global,
 * introduces the program and compiles the configured layout; press() and key() then look a keysym
 * up in that keymap, send evdev codes inside the connection's run() and wait for a roundtrip. The
 * select, copy, paste and enter actions are fixed chords on top of press(). The connection is held
 * by reference and must outlive the object.
 */
#include "KWinFakeInput.h"

#include <cstring>
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "KWinKeymap.h"
#include "WaylandConnection.h"
#include "fake-input-client-protocol.h"

namespace zanifa {
namespace {

// readlink() adds no terminator, so the string is built from the returned length. The fallback
// still reads well inside refusal(): "KWin does not let this program type keys".
std::string selfExe() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("this program");
}

// The evdev codes of the modifiers by their xkb names.
std::optional<uint32_t> modifierCode(const std::string& name) {
    // Both spellings of a modifier give its left-hand key. An unknown name gives none, which makes
    // press() refuse the whole chord.
    if (name == "Shift") return KEY_LEFTSHIFT;
    if (name == "Control" || name == "Ctrl") return KEY_LEFTCTRL;
    if (name == "Mod1" || name == "Alt") return KEY_LEFTALT;
    if (name == "Mod4" || name == "Super") return KEY_LEFTMETA;
    return std::nullopt;
}

}  // namespace

std::string KWinFakeInput::refusal(const std::string& exe) {
    return "KWin does not let " + exe + " type keys: it grants " + interfaceName +
           " only to a program installed with a desktop entry whose Exec is that program and whose "
           "X-KDE-Wayland-Interfaces lists " + interfaceName +
           ". Install Zanifa (cmake --install) and start the installed program, not one from the build folder.";
}

std::unique_ptr<KWinFakeInput> KWinFakeInput::create(WaylandConnection& connection, std::string* why) {
    std::unique_ptr<KWinFakeInput> f(new KWinFakeInput(connection));
    // Static because libwayland keeps the pointer to the listener and does not copy it.
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            auto* self = static_cast<KWinFakeInput*>(data);
            // Keyboard keys came into this protocol with version 4, so an older global counts as
            // missing. A newer one is still bound at 4, the version this code speaks.
            if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && !self->fake_ && version >= 4)
                self->fake_ = static_cast<org_kde_kwin_fake_input*>(
                    wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    bool ran = connection.run([&] {
        f->registry_ = wl_display_get_registry(connection.display());
        wl_registry_add_listener(f->registry_, &listener, f.get());
        // The globals arrive during this roundtrip, so only after it does a null `fake_` mean that
        // KWin offers none.
        connection.roundtrip();
        if (!f->fake_) return;
        // KWin drops a client's events until it has introduced itself.
        org_kde_kwin_fake_input_authenticate(f->fake_, "Zanifa", "Selects, copies and pastes the text it fixes");
        connection.roundtrip();
    });
    // Two different failures: the work did not run on the connection, or it ran and the global was
    // absent. Only the second is answered with installation advice. Either way the destructor
    // cleans up the half-built object, which is why it checks each pointer.
    if (!ran || !f->fake_) {
        if (why) *why = ran ? refusal(selfExe()) : "the Wayland connection failed";
        return nullptr;
    }
    // KWin types with one keymap for all devices: the layout it was configured with.
    f->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (f->context_) f->keymap_ = KWinLayout::configured().compile(f->context_);
    if (!f->keymap_) {
        if (why) *why = "no xkb keymap";
        return nullptr;
    }
    return f;
}

KWinFakeInput::~KWinFakeInput() {
    conn_.run([this] {
        // Version 4 has no destructor request: the proxy goes, the object with the connection.
        if (fake_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(fake_));
        if (registry_) wl_registry_destroy(registry_);
        wl_display_flush(conn_.display());
    });
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
}

std::optional<uint32_t> KWinFakeInput::keyCode(uint32_t keysym) const { return evdevCodeOf(keymap_, keysym); }

// All codes are looked up before anything is sent, so an unknown key or modifier leaves nothing
// pressed. With XKB_KEY_c and "Control" on a US layout, codes 29 and 46 give 29 down, 46 down, 46
// up, 29 up.
bool KWinFakeInput::press(uint32_t keysym, const std::vector<std::string>& modifiers) {
    std::optional<uint32_t> code = keyCode(keysym);
    if (!code) return false;
    std::vector<uint32_t> mods;
    for (const std::string& m : modifiers) {
        std::optional<uint32_t> mc = modifierCode(m);
        if (!mc) return false;
        mods.push_back(*mc);
    }
    bool handled = false;
    bool ran = conn_.run([&] {
        for (uint32_t m : mods) org_kde_kwin_fake_input_keyboard_key(fake_, m, WL_KEYBOARD_KEY_STATE_PRESSED);
        org_kde_kwin_fake_input_keyboard_key(fake_, *code, WL_KEYBOARD_KEY_STATE_PRESSED);
        org_kde_kwin_fake_input_keyboard_key(fake_, *code, WL_KEYBOARD_KEY_STATE_RELEASED);
        for (auto m = mods.rbegin(); m != mods.rend(); ++m)
            org_kde_kwin_fake_input_keyboard_key(fake_, *m, WL_KEYBOARD_KEY_STATE_RELEASED);
        // The roundtrip returns after KWin has read the events, so a caller may act on their being
        // delivered, though not on the application having handled them.
        handled = conn_.roundtrip();
    });
    return ran && handled;
}

// Sends half a keystroke: a caller that passes true must later pass false for the same keysym, or
// KWin goes on treating the key as held.
bool KWinFakeInput::key(uint32_t keysym, bool down) {
    std::optional<uint32_t> code = keyCode(keysym);
    if (!code) return false;
    bool handled = false;
    bool ran = conn_.run([&] {
        org_kde_kwin_fake_input_keyboard_key(fake_, *code,
                                             down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        handled = conn_.roundtrip();
    });
    return ran && handled;
}

// The letter is found by its symbol, not its position, so the chord follows the layout: on a
// French one it presses the key marked A, where a US keyboard has Q.
void KWinFakeInput::selectAll() { press(XKB_KEY_a, {"Control"}); }
void KWinFakeInput::copy() { press(XKB_KEY_c, {"Control"}); }
void KWinFakeInput::paste() { press(XKB_KEY_v, {"Control"}); }
void KWinFakeInput::enter() { press(XKB_KEY_Return); }
// As on the other backends: End for a single-line field, Ctrl+End for a multi-line one.
void KWinFakeInput::collapseToEnd() {
    press(XKB_KEY_End);
    press(XKB_KEY_End, {"Control"});
}

}  // namespace zanifa
