#pragma once

namespace zanifa {

// Synthetic key presses to the focused application. Each posts one press and returns at once.
// The program's own tap must recognise these presses and never treat them as the user's.
class KeySender {
public:
    virtual ~KeySender() = default;
    virtual void selectAll() = 0;      // Ctrl+A
    virtual void copy() = 0;           // Ctrl+C
    virtual void paste() = 0;          // Ctrl+V
    virtual void enter() = 0;          // Return without modifiers
    virtual void collapseToEnd() = 0;  // ends a selection, the caret at the end of the text
};

}  // namespace zanifa
