#include "SystemKeys.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "X11Util.h"

namespace zanifa {
namespace {

// Shift, Control, Alt and Super, left and right, and ISO_Level3 (AltGr), by X keycode.
constexpr int modifierKeycodes[] = {50, 62, 37, 105, 64, 108, 133, 134, 92};

bool held(const char keys[32], int keycode) { return keys[keycode / 8] & (1 << (keycode % 8)); }

}  // namespace

struct SystemKeys::Impl {
    std::shared_ptr<KeyLedger> ledger;
    std::mutex m;
    Display* dpy = nullptr;
    bool failed = false;

    bool open() {
        if (dpy) return true;
        if (failed) return false;
        x11::ignoreProtocolErrors();
        dpy = XOpenDisplay(nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        if (dpy && !XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
            XCloseDisplay(dpy);
            dpy = nullptr;
        }
        // Trying again on every press would stall each run without a display.
        failed = !dpy;
        return dpy != nullptr;
    }

    struct Stroke {
        int keycode;
        bool withControl;
    };

    std::vector<int> heldKeys(std::initializer_list<Stroke> strokes) {
        char keys[32];
        XQueryKeymap(dpy, keys);
        std::vector<int> out;
        for (int k : modifierKeycodes)
            if (held(keys, k)) out.push_back(k);
        // A press of a key that is still down (the user's Enter we swallowed, still held)
        // never reaches the application.
        for (const Stroke& s : strokes)
            if (held(keys, s.keycode) && std::find(out.begin(), out.end(), s.keycode) == out.end())
                out.push_back(s.keycode);
        return out;
    }

    // A hotkey's Ctrl+Alt still held would turn our Ctrl+C into Ctrl+Alt+C. Asked once for all
    // the strokes: between them only our own presses, each released, go to the server.
    void waitForKeysUp(std::initializer_list<Stroke> strokes) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (;;) {
            auto down = heldKeys(strokes);
            if (down.empty()) return;
            if (std::chrono::steady_clock::now() >= deadline) {
                for (int k : down) XTestFakeKeyEvent(dpy, k, False, CurrentTime);
                XSync(dpy, False);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void press(std::initializer_list<Stroke> strokes) {
        std::lock_guard<std::mutex> g(m);
        if (!open()) return;
        // Sent while the tap still holds the key that started this run, they would go to it.
        if (ledger) ledger->waitUntilNoHold(std::chrono::seconds(1));
        waitForKeysUp(strokes);
        for (const Stroke& k : strokes) {
            if (k.keycode == keycodeReturn && ledger) ledger->expect(k.keycode);
            if (k.withControl) XTestFakeKeyEvent(dpy, keycodeControlL, True, CurrentTime);
            XTestFakeKeyEvent(dpy, k.keycode, True, CurrentTime);
            XTestFakeKeyEvent(dpy, k.keycode, False, CurrentTime);
            if (k.withControl) XTestFakeKeyEvent(dpy, keycodeControlL, False, CurrentTime);
        }
        XSync(dpy, False);
    }
};

SystemKeys::SystemKeys(std::shared_ptr<KeyLedger> ledger) : d_(std::make_unique<Impl>()) {
    d_->ledger = std::move(ledger);
}

SystemKeys::~SystemKeys() {
    if (d_->dpy) XCloseDisplay(d_->dpy);
}

void SystemKeys::selectAll() { d_->press({{keycodeA, true}}); }
void SystemKeys::copy() { d_->press({{keycodeC, true}}); }
void SystemKeys::paste() { d_->press({{keycodeV, true}}); }
void SystemKeys::enter() { d_->press({{keycodeReturn, false}}); }
// End alone ends the selection everywhere (a Qt line edit ignores Ctrl+End) at the caret, which
// select-all left at the end; Ctrl+End then makes sure of the end of a multi-line text.
void SystemKeys::collapseToEnd() { d_->press({{keycodeEnd, false}, {keycodeEnd, true}}); }

}  // namespace zanifa
