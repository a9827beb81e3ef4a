#include <gtest/gtest.h>

#include "BackendProbe.h"

namespace zanifa {
namespace {

struct ProbeCase {
    const char* name;
    SessionEnvironment env;
    bool swayAnswers;
    Backend backend;
    bool xwaylandOnly;
};

class BackendProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(BackendProbeTest, PicksTheSessionsBackend) {
    const ProbeCase& c = GetParam();
    std::string asked;
    BackendChoice choice = probeBackend(c.env, [&](const std::string& socket) {
        asked = socket;
        return c.swayAnswers;
    });
    EXPECT_EQ(choice.backend, c.backend);
    EXPECT_EQ(choice.xwaylandOnly, c.xwaylandOnly);
    EXPECT_FALSE(choice.reason.empty());
    if (c.backend == Backend::sway) {
        EXPECT_EQ(asked, c.env.swaySocket);
    }
}

const ProbeCase cases[] = {
    {"X11Session", {"x11", "", ":0", ""}, false, Backend::x11, false},
    // sway nested in an X11 session: the session stays X11.
    {"NestedCompositorInX11", {"x11", "wayland-1", ":0", "/run/sway.sock"}, true, Backend::x11, false},
    {"DisplayOnly", {"", "", ":0", ""}, false, Backend::x11, false},
    {"NothingYet", {"", "", "", ""}, false, Backend::x11, false},
    {"Sway", {"wayland", "wayland-1", ":1", "/run/sway.sock"}, true, Backend::sway, false},
    {"SwayWithoutSessionType", {"", "wayland-1", "", "/run/sway.sock"}, true, Backend::sway, false},
    // A SWAYSOCK left from another session, or a dead sway.
    {"SwaySocketNotAnswering", {"wayland", "wayland-1", ":1", "/run/sway.sock"}, false, Backend::x11, true},
    {"OtherCompositor", {"wayland", "wayland-0", ":0", ""}, false, Backend::x11, true},
    {"OtherCompositorWithoutXWayland", {"wayland", "wayland-0", "", ""}, false, Backend::x11, true},
    // SWAYSOCK in a plain X11 session (exported from a shell profile) is not asked.
    {"SwaySocketInX11", {"", "", ":0", "/run/sway.sock"}, true, Backend::x11, false},
};

INSTANTIATE_TEST_SUITE_P(Sessions, BackendProbeTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zanifa
