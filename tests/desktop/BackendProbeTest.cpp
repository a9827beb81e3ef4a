#include <gtest/gtest.h>

#include "BackendProbe.h"

namespace zanifa {
namespace {

// Which compositors answer when asked.
struct Answering {
    bool sway = false, kwin = false, gnome = false;
    const char* gnomeWithout = nullptr;  // GNOME Shell runs without the extension, for this reason
};

struct ProbeCase {
    const char* name;
    SessionEnvironment env;
    Answering answering;
    Backend backend;
    bool xwaylandOnly;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class BackendProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(BackendProbeTest, PicksTheSessionsBackend) {
    const ProbeCase& c = GetParam();
    std::string swayAsked;
    int asked = 0;
    CompositorAnswers answers{[&](const std::string& socket) {
                                  swayAsked = socket;
                                  ++asked;
                                  return c.answering.sway;
                              },
                              [&] {
                                  ++asked;
                                  return c.answering.kwin;
                              },
                              [&] {
                                  ++asked;
                                  return c.answering.gnome;
                              },
                              [&]() -> std::optional<std::string> {
                                  ++asked;
                                  if (!c.answering.gnomeWithout) return std::nullopt;
                                  return std::string(c.answering.gnomeWithout);
                              }};
    BackendChoice choice = probeBackend(c.env, answers);
    EXPECT_EQ(choice.backend, c.backend);
    EXPECT_EQ(choice.xwaylandOnly, c.xwaylandOnly);
    EXPECT_FALSE(choice.reason.empty());
    if (c.answering.gnomeWithout && c.xwaylandOnly)
        EXPECT_NE(choice.reason.find(c.answering.gnomeWithout), std::string::npos) << choice.reason;
    if (c.backend == Backend::sway) EXPECT_EQ(swayAsked, c.env.swaySocket);
    // An X11 session starts without a word to any compositor or bus.
    const bool waylandSession = c.env.sessionType != "x11" && (c.env.sessionType == "wayland" || !c.env.waylandDisplay.empty());
    if (!waylandSession) EXPECT_EQ(asked, 0);
}

const ProbeCase cases[] = {
    {"X11Session", {"x11", "", ":0", ""}, {true, true, true}, Backend::x11, false},
    // sway nested in an X11 session: the session stays X11.
    {"NestedCompositorInX11", {"x11", "wayland-1", ":0", "/run/sway.sock"}, {true, false, false}, Backend::x11, false},
    {"DisplayOnly", {"", "", ":0", ""}, {false, true, true}, Backend::x11, false},
    {"NothingYet", {"", "", "", ""}, {}, Backend::x11, false},
    // SWAYSOCK in a plain X11 session (exported from a shell profile) is not asked.
    {"SwaySocketInX11", {"", "", ":0", "/run/sway.sock"}, {true, false, false}, Backend::x11, false},
    {"Sway", {"wayland", "wayland-1", ":1", "/run/sway.sock"}, {true, false, false}, Backend::sway, false},
    {"SwayWithoutSessionType", {"", "wayland-1", "", "/run/sway.sock"}, {true, false, false}, Backend::sway, false},
    {"SwayBeforeABusName", {"wayland", "wayland-1", ":1", "/run/sway.sock"}, {true, true, true}, Backend::sway, false},
    {"KWin", {"wayland", "wayland-0", ":1", ""}, {false, true, false}, Backend::kwin, false},
    {"GnomeShell", {"wayland", "wayland-0", ":0", ""}, {false, false, true}, Backend::gnome, false},
    // GNOME Shell without our extension: XWayland windows, and the log says why.
    {"GnomeShellWithoutExtension", {"wayland", "wayland-0", ":0", ""}, {false, false, false, "the extension is off"},
     Backend::x11, true},
    // A SWAYSOCK left from another session, or a dead sway: the compositor that answers wins.
    {"StaleSwaySocketInKWin", {"wayland", "wayland-0", ":1", "/run/sway.sock"}, {false, true, false}, Backend::kwin, false},
    {"SwaySocketNotAnswering", {"wayland", "wayland-1", ":1", "/run/sway.sock"}, {}, Backend::x11, true},
    // sway's answer is its socket's: without SWAYSOCK it is not asked.
    {"SwayWithoutSocket", {"wayland", "wayland-1", ":1", ""}, {true, false, false}, Backend::x11, true},
    {"OtherCompositor", {"wayland", "wayland-0", ":0", ""}, {}, Backend::x11, true},
    {"OtherCompositorWithoutXWayland", {"wayland", "wayland-0", "", ""}, {}, Backend::x11, true},
};

INSTANTIATE_TEST_SUITE_P(Sessions, BackendProbeTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BackendProbe, AnswerNotGivenIsNotAsked) {
    BackendChoice choice = probeBackend({"wayland", "wayland-0", ":0", "/run/sway.sock"}, {});
    EXPECT_EQ(choice.backend, Backend::x11);
    EXPECT_TRUE(choice.xwaylandOnly);
}

}  // namespace
}  // namespace zanifa
