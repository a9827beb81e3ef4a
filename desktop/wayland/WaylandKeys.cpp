#include "WaylandKeys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "VirtualKeyboard.h"

namespace zanifa {

void WaylandKeys::selectAll() { keyboard_.press(XKB_KEY_a, true); }
void WaylandKeys::copy() { keyboard_.press(XKB_KEY_c, true); }
void WaylandKeys::paste() { keyboard_.press(XKB_KEY_v, true); }
void WaylandKeys::enter() { keyboard_.press(XKB_KEY_Return, false); }
void WaylandKeys::collapseToEnd() { keyboard_.press(XKB_KEY_End, false); }

}  // namespace zanifa
