#pragma once

#include <memory>

#include "KeyLedger.h"
#include "KeySender.h"

namespace zanifa {

// Synthetic key presses through XTEST on an X connection of its own, by X keycode (so they are
// the same keys whatever layout is active). Before each press it waits up to 1 s for the user's
// own modifiers to be released, then releases any still held (and never presses them again).
// Every synthetic Return is registered in the ledger first, so the tap lets it through.
class SystemKeys : public KeySender {
public:
    // Opens $DISPLAY lazily at the first press; without a display the presses are dropped.
    explicit SystemKeys(std::shared_ptr<KeyLedger> ledger);
    ~SystemKeys() override;

    void selectAll() override;
    void copy() override;
    void paste() override;
    void enter() override;
    // End, then Ctrl+End: the selection ends and the caret goes to the end of the whole text, in
    // single- and multi-line fields of GTK, Qt and Chromium alike.
    void collapseToEnd() override;

    static constexpr int keycodeControlL = 37;
    static constexpr int keycodeA = 38;
    static constexpr int keycodeC = 54;
    static constexpr int keycodeV = 55;
    static constexpr int keycodeReturn = 36;
    static constexpr int keycodeEnd = 115;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace zanifa
