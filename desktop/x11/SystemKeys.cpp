#include "SystemKeys.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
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
    // Whether the server has XInput 2, which tells of every key let go; without it the wait
    // for released keys asks the keymap again every 10 ms.
    bool hasXI2 = false;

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
        if (dpy) {
            int opcode = 0, xiMajor = 2, xiMinor = 0;
            hasXI2 = XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error) &&
                     XIQueryVersion(dpy, &xiMajor, &xiMinor) == Success;
        }
        return dpy != nullptr;
    }

    // Raw release events of every keyboard, only while a wait needs them: nobody reads this
    // connection otherwise, and the user's typing would pile up in it.
    void watchReleases(bool on) {
        unsigned char bits[XIMaskLen(XI_RawKeyRelease)] = {0};
        if (on) XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask = {XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    }

    // Drops the events queued so far: only a release after the next look at the keymap wakes
    // the wait.
    void dropReleases() {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == GenericEvent && XGetEventData(dpy, &ev.xcookie)) XFreeEventData(dpy, &ev.xcookie);
        }
    }

    // Until a key is released (or any other event comes in) or the deadline passes.
    void waitForRelease(std::chrono::steady_clock::time_point deadline) {
        using namespace std::chrono;
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()) + 1ms;
        if (!hasXI2) {
            std::this_thread::sleep_for(std::min<milliseconds>(left, 10ms));
            return;
        }
        if (XPending(dpy)) return;
        pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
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
        if (heldKeys(strokes).empty()) return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Asked for before the keymap is looked at again, so no release falls between the two.
        if (hasXI2) watchReleases(true);
        for (;;) {
            dropReleases();
            auto down = heldKeys(strokes);
            if (down.empty()) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                for (int k : down) XTestFakeKeyEvent(dpy, k, False, CurrentTime);
                break;
            }
            waitForRelease(deadline);
        }
        if (hasXI2) watchReleases(false);
        XSync(dpy, False);
        dropReleases();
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
        // Sent, not waited for: every later request of ours comes after them anyway, and
        // nothing of another connection has to follow them.
        XFlush(dpy);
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
