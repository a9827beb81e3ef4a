/*
 * Checks that a key combination normalises to one spelling and that only bindings outside modes
 * and bars are found in a sway config. The key search runs once per row of a table, and a stub
 * supplies the text of included files.
 */
#include <gtest/gtest.h>

#include "SwayConfig.h"

namespace zanifa {
namespace {

using swayconfig::boundKeys;
using swayconfig::normalKey;

TEST(SwayConfig, SpellsAKeyOneWay) {
    EXPECT_EQ(normalKey("Mod4+Shift+Return"), "mod4+shift+return");
    // Modifier order is fixed in the result, and super is another name for mod4.
    EXPECT_EQ(normalKey("shift+super+return"), "mod4+shift+return");
    EXPECT_EQ(normalKey("Control+Mod1+r"), normalKey("Alt+Ctrl+R"));
    EXPECT_EQ(normalKey("Return"), "return");
}

struct ConfigCase {
    const char* name;
    const char* config;
    std::set<std::string> keys;
};

class SwayConfigKeys : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(SwayConfigKeys, FindsTheUsersBindingsInTheDefaultMode) {
    // Returns file contents, not paths. The included line uses $mod without setting it, so the
    // variable has to carry over from the including config.
    auto includes = [](const std::string& pattern, const std::string& dir) -> std::vector<std::string> {
        if (dir + "/" + pattern == "/etc/sway/config.d/*") return {"bindsym $mod+d exec menu\n"};
        return {};
    };
    EXPECT_EQ(boundKeys(GetParam().config, "/etc/sway", includes), GetParam().keys);
}

// In the Variables row $mod is a prefix of $modifier: substituting the shorter name first would
// turn $modifier+x into Mod4ifier+x.
const ConfigCase configs[] = {
    {"Plain", "bindsym Mod4+Return exec foot\nbindsym --to-code Ctrl+q kill\n",
     {"mod4+return", "ctrl+q"}},
    {"Variables", "set $mod Mod4\nset $modifier Ctrl\nbindsym $mod+Return exec $term\nbindsym $modifier+x nop\n",
     {"mod4+return", "ctrl+x"}},
    {"CommentsAndContinuation", "# bindsym Return nop\nbindsym \\\n  --no-repeat Escape nop\n", {"escape"}},
    // A mode's bindings (resize) hold only in that mode; a bar's are mouse buttons.
    {"ModesAndBlocksLeftOut",
     "mode \"resize\" {\n  bindsym Return mode default\n  bindsym Left resize shrink\n}\n"
     "bar {\n  bindsym button4 nop\n  colors {\n    statusline #fff\n  }\n}\nbindsym Mod4+r mode resize\n",
     {"mod4+r"}},
    {"BindBlock", "bindsym {\n  Mod4+1 workspace 1\n  Mod4+2 workspace 2\n}\n", {"mod4+1", "mod4+2"}},
    {"Includes", "set $mod Mod4\ninclude config.d/*\n", {"mod4+d"}},
    {"Nothing", "xwayland disable\n", {}},
};

INSTANTIATE_TEST_SUITE_P(Configs, SwayConfigKeys, ::testing::ValuesIn(configs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zanifa
