// A second program on the test KWin, as a separate binary (KWin grants fake input per binary):
//   kwin_probe fake-input   prints "granted", or the refusal, and exits 0 or 3
//   kwin_probe hold KEY     holds KEY as our shortcut, prints "held" and waits to be killed
//   kwin_probe backend      installs the KWin backend, prints why not and exits 3, else 0
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "KWinBackend.h"
#include "KWinBus.h"
#include "KWinFakeInput.h"
#include "KWinShortcuts.h"
#include "WaylandConnection.h"

int main(int argc, char** argv) {
    using namespace zanifa;
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "fake-input") {
        auto connection = WaylandConnection::open(std::getenv("ZANIFA_TEST_KWIN_WAYLAND_DISPLAY") ?: "");
        if (!connection) return 2;
        std::string why;
        auto keys = KWinFakeInput::create(*connection, &why);
        std::printf("%s\n", keys ? "granted" : why.c_str());
        return keys ? 0 : 3;
    }
    if (mode == "hold" && argc > 2) {
        auto bus = KWinBus::open(std::getenv("ZANIFA_TEST_KWIN_DBUS") ?: "");
        if (!bus) return 2;
        auto shortcuts = KWinShortcuts::create(*bus, {});
        if (!shortcuts || !shortcuts->set({argv[2]})) return 3;
        std::printf("held\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    if (mode == "backend") {
        KWinBackend::Options options;
        options.waylandDisplay = std::getenv("ZANIFA_TEST_KWIN_WAYLAND_DISPLAY") ?: "";
        options.bus = std::getenv("ZANIFA_TEST_KWIN_DBUS") ?: "";
        std::string why;
        auto backend = KWinBackend::create(options, &why);
        if (!backend) {
            std::printf("%s\n", why.c_str());
            return 2;
        }
        DesktopBackend::Engine engine;
        engine.decide = [](int64_t, Mods, const Focus&) { return Verdict::pass; };
        engine.hold = [](const Focus&) { return KeyHold{}; };
        bool installed = backend->install(engine);
        std::printf("%s\n", backend->reason().c_str());
        return installed ? 0 : 3;
    }
    return 1;
}
