#pragma once

#include "KeySender.h"

namespace zanifa {

class VirtualKeyboard;

// The engine's keystrokes through the program's one virtual keyboard.
class WaylandKeys : public KeySender {
public:
    explicit WaylandKeys(VirtualKeyboard& keyboard) : keyboard_(keyboard) {}
    void selectAll() override;
    void copy() override;
    void paste() override;
    void enter() override;
    void collapseToEnd() override;

private:
    VirtualKeyboard& keyboard_;
};

}  // namespace zanifa
