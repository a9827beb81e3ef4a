#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "SwayTree.h"

namespace zanifa {
struct DataControlSnapshot;
class SwayIpc;
class VirtualKeyboard;
class WaylandConnection;
}  // namespace zanifa

namespace zanifa::testing {

// The headless sway the test session started (scripts/run-tests.sh), or none.
struct SwaySession {
    std::string waylandDisplay;  // an absolute socket path
    std::string swaySocket;
};
std::optional<SwaySession> swaySession();

#define REQUIRE_SWAY()                                                                      \
    do {                                                                                    \
        if (!::zanifa::testing::swaySession())                                              \
            GTEST_SKIP() << "no test sway (ZANIFA_TEST_WAYLAND_DISPLAY, ZANIFA_TEST_SWAYSOCK)"; \
    } while (0)

// A program on the test compositor as a native Wayland client; its standard output is kept.
class WaylandClient {
public:
    explicit WaylandClient(const std::vector<std::string>& argv);
    ~WaylandClient();
    // Waits for the exit; the status, or none when it still runs at `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit);
    std::string output();

private:
    int pid_ = -1;
    int out_ = -1;
    std::string output_;
    std::optional<int> status_;
};

// zenity's GTK entry, and a Qt line edit of ours: Return prints the text and ends the program.
struct EntryClient {
    const char* name;
    std::vector<std::string> argv;
    std::string appId;
};
std::vector<EntryClient> entryClients();
inline void PrintTo(const EntryClient& c, std::ostream* os) { *os << c.name; }

// The connections of this test program: "zanifa" for the code under test, "user" standing for
// the person at the keyboard, each with one keyboard for the program's life.
WaylandConnection& zanifaConnection();
WaylandConnection& userConnection();
VirtualKeyboard& zanifaKeyboard();
VirtualKeyboard& userKeyboard();
SwayIpc& swayCommands();

// Types lower-case ASCII letters, digits and spaces on the user's keyboard, then settle()s.
void typeText(const std::string& text);
// Waits until the compositor has every key sent so far on both keyboards.
void settle();
// A PNG's signature followed by `n` - 8 bytes of every value, NUL and CR LF included.
std::string fakePng(size_t n);
// A clipboard as programs leave it: text with CR LF and an emoji, HTML, binary bytes, a 200 KB
// PNG.
DataControlSnapshot severalTypes();
// Every type of `want`, in order and byte for byte.
void expectSame(const DataControlSnapshot& got, const DataControlSnapshot& want);

// Waits until sway's focused window belongs to `appId`.
std::optional<SwayWindow> waitForFocus(const std::string& appId, std::chrono::milliseconds limit);

}  // namespace zanifa::testing
