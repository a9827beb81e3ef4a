// The person at the keyboard for the KWin end-to-end tests: fake input of its own (granted
// through a desktop entry it writes), driven by lines on standard input:
//   type TEXT            lower-case letters, digits and spaces
//   key KEYSYM [MOD...]  one key with xkb modifiers ("Shift", "Control", "Mod1", "Mod4")
//   active               answers the resource class and process of KWin's active window
//   activate APP [PID]   has KWin activate APP's window (of process PID); answers once KWin
//                        reports it active
//   settle APP PID       the same for a window just started, which KWin may activate again on
//                        its own a moment later: answers once KWin has been quiet for a while
//                        with that window active
// Each line is answered "ok" (or "error") once KWin has the keys.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <unistd.h>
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
    testing::Inbox<std::string> activated;  // "class pid"
    auto watch = KWinFocusScript::load(
        testing::bus(), ZANIFA_KWIN_SCRIPT, std::getenv("XDG_RUNTIME_DIR"),
        [&](const KWinWindow& w) { activated.push(w.resourceClass + " " + std::to_string(w.pid)); }, nullptr,
        "zanifa-test-keyboard-focus-" + std::to_string(getpid()));
    if (!watch) return 1;
    auto active = [&] {
        auto all = activated.items();
        return all.empty() ? std::string() : all.back();
    };
    auto is = [&](const std::string& app, int pid) {
        std::string now = active();
        return pid ? now == app + " " + std::to_string(pid) : now.rfind(app + " ", 0) == 0;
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
        } else if (verb == "activate" || verb == "settle") {
            // Asked again until it happens: a window just started may not be there yet.
            std::string app;
            int pid = 0;
            words >> app >> pid;
            const bool settle = verb == "settle";
            auto deadline = std::chrono::steady_clock::now() + 5s;
            while (std::chrono::steady_clock::now() < deadline) {
                size_t seen = activated.size();
                if (is(app, pid)) {
                    if (!settle || !activated.waitBeyond(seen, 300ms)) break;
                    continue;
                }
                if (!testing::activate(app, pid)) break;
                activated.waitBeyond(seen, 300ms);
            }
            ok = is(app, pid);
        } else {
            ok = false;
        }
        std::cout << (ok ? std::string("ok") : "error (active: " + active() + ")") << std::endl;
    }
    return 0;
}
