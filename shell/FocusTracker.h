#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QRect>

namespace zanifa {

// The focused accessible object, found at start and then followed through AT-SPI focus events
// on a thread of its own (with its own GLib main context). Never turns the desktop's
// accessibility settings on.
// Without AT-SPI at build time: nothing is focused, no text, no caret.
class FocusTracker {
public:
    // The process-wide tracker, started at the first call.
    static std::shared_ptr<FocusTracker> shared();
    // False when the build has no AT-SPI.
    static bool available();

    FocusTracker();
    ~FocusTracker();

    // True once focus events come in (never without an accessibility bus).
    bool listening() const;
    // Calls `observer` once, on the tracker's thread (at once when that has passed), when the
    // tracker knows what had the focus at its start (true) or found no accessibility bus
    // (false). An observer gone by then is not called.
    void whenStarted(std::weak_ptr<std::function<void(bool listening)>> observer);
    // Waits at most `seconds` for that start; whether it has come.
    bool awaitStart(double seconds);
    // The focused object is a password field. From memory: safe on the tap thread. With
    // `windowPid` (the focused window's process, asked only while a password field is the last
    // object focused; -1 when that window's process is unknown): not a field of another
    // process, which another display or desktop sharing the accessibility bus may have focused,
    // and then also after the field told it lost the focus: a key grab takes the focus from it
    // for as long as the key is down, and that key must still find it a password field. Without
    // (or none from it): only while it has the focus.
    bool passwordFocused(const std::function<std::optional<int>()>& windowPid = {}) const;
    // The focused object's whole text, or none; gives up after `timeout` seconds. With `pid`:
    // none unless the focused object belongs to that process (the focus may have moved to a
    // program that tells accessibility nothing), and then also while a key grab has taken the
    // focus from it; without: only while it has the focus.
    std::optional<std::string> text(double timeout = 0.15, std::optional<int> pid = std::nullopt);
    // Whether the focused object is editable text (its EDITABLE state), by the same rules.
    std::optional<bool> editable(double timeout = 0.15, std::optional<int> pid = std::nullopt);
    // The caret rectangle in X screen coordinates (y grows downwards), or relative to its
    // window's top-left corner (Wayland clients know no screen position), or none; gives up
    // after `timeout` seconds. Rectangles 400 px tall or more count as none. `pid` as for text().
    std::optional<QRect> caretRect(double timeout = 0.15, bool inWindow = false,
                                   std::optional<int> pid = std::nullopt);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace zanifa
