// The person at the keyboard for the Wayland end-to-end tests: one virtual keyboard for the
// program's life (a new keyboard's first key is lost in GTK), driven by lines on standard input:
//   type TEXT            lower-case letters, digits and spaces
//   key KEYSYM [MOD...]  one key with xkb modifiers ("Shift", "Control", "Mod1", "Mod4")
// Each line is answered "ok" (or "error") once the compositor has the keys.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "VirtualKeyboard.h"
#include "WaylandConnection.h"

int main() {
    auto connection = zanifa::WaylandConnection::open();
    if (!connection) return 1;
    auto keyboard = zanifa::VirtualKeyboard::create(*connection);
    if (!keyboard) return 1;
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        bool ok = true;
        if (verb == "type") {
            std::string text = line.size() > 5 ? line.substr(5) : "";
            for (char c : text) ok = keyboard->press(xkb_utf32_to_keysym(static_cast<unsigned char>(c)), false) && ok;
        } else if (verb == "key") {
            std::string name;
            words >> name;
            std::vector<std::string> mods;
            for (std::string m; words >> m;) mods.push_back(m);
            xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
            ok = sym != XKB_KEY_NoSymbol && keyboard->press(sym, mods);
        } else {
            ok = false;
        }
        std::cout << (ok ? "ok" : "error") << std::endl;
    }
    return 0;
}
