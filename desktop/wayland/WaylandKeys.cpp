#include "WaylandKeys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "VirtualKeyboard.h"

namespace zanifa {

void WaylandKeys::selectAll() { keyboard_.press(XKB_KEY_a, true); }
void WaylandKeys::copy() { keyboard_.press(XKB_KEY_c, true); }
void WaylandKeys::paste() { keyboard_.press(XKB_KEY_v, true); }
void WaylandKeys::enter() { keyboard_.press(XKB_KEY_Return, false); }
// Qt's single-line field ignores Ctrl+End (a selection stays and the next key replaces it);
// End alone stops at the end of the line in a multi-line field. So both.
void WaylandKeys::collapseToEnd() {
    keyboard_.press(XKB_KEY_End, false);
    keyboard_.press(XKB_KEY_End, true);
}

}  // namespace zanifa
