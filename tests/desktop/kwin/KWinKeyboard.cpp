// The person at the keyboard for the KWin end-to-end tests: fake input of its own (granted
// through a desktop entry it writes), driven by lines on standard input:
//   type TEXT            lower-case letters, digits and spaces
//   key KEYSYM [MOD...]  one key with xkb modifiers ("Shift", "Control", "Mod1", "Mod4")
//   active               answers the resource class of KWin's active window
//   activate APP         has KWin activate APP's window; answers once KWin reports it active
// Each line is answered "ok" (or "error") once KWin has the keys.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "KWinFakeInput.h"
#include "KWinFocusScript.h"
#include "KWinTestSupport.h"

int main() {
    using namespace zanifa;
    using namespace std::chrono_literals;
    if (!testing::kwinSession() || !testing::userKeys()) return 1;
    testing::Inbox<std::string> activated;
    auto watch = KWinFocusScript::load(
        testing::bus(), ZANIFA_KWIN_SCRIPT, std::getenv("XDG_RUNTIME_DIR"),
        [&](const KWinWindow& w) { activated.push(w.resourceClass); }, nullptr, "zanifa-test-keyboard-focus");
    if (!watch) return 1;
    auto active = [&] {
        auto all = activated.items();
        return all.empty() ? std::string() : all.back();
    };
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        bool ok = true;
        if (verb == "type") {
            testing::typeText(line.size() > 5 ? line.substr(5) : "");
        } else if (verb == "key") {
            std::string name;
            words >> name;
            std::vector<std::string> mods;
            for (std::string m; words >> m;) mods.push_back(m);
            xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
            ok = sym != XKB_KEY_NoSymbol && testing::userKeys()->press(sym, mods);
        } else if (verb == "active") {
            std::cout << active() << std::endl;
            continue;
        } else if (verb == "activate") {
            std::string app;
            words >> app;
            ok = testing::activate(app);
            auto deadline = std::chrono::steady_clock::now() + 5s;
            for (size_t seen = activated.size(); ok && active() != app; seen = activated.size())
                if (std::chrono::steady_clock::now() > deadline || !activated.waitBeyond(seen, 5s)) ok = false;
        } else {
            ok = false;
        }
        std::cout << (ok ? "ok" : "error") << std::endl;
    }
    return 0;
}
