/*
 * Runs gnomeExtensionAdvice over a table of shell states, one test per row, and looks for the
 * commands and phrases that row expects in the English advice. It then asks for the same advice in
 * Russian and looks for the extension's name there. The forced language is set through static
 * calls, so the test body sets it before each lookup and clears it at the end.
 */
#include <gtest/gtest.h>

#include "GnomeExtensionCheck.h"
#include "L10n.h"

namespace zanifa {
namespace {

// What the person is told to do for each state the shell reports the extension in.
struct AdviceCase {
    // Becomes the test's name suffix, so gtest needs it unique and made of letters, digits and
    // underscores.
    const char* name;
    // Empty when there is no state to report; then only `installed` tells the two such rows apart.
    std::optional<int> state;
    bool installed;
    bool enable;  // told to run gnome-extensions enable
    bool logOut;  // told to log out and back in
    const char* mentions;
};

class GnomeExtensionAdviceTest : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(GnomeExtensionAdviceTest, TellsWhatToDo) {
    L10n::setForced(Lang::en);
    const AdviceCase& c = GetParam();
    const GnomeExtensionState s = gnomeExtensionAdvice(c.state, c.installed);
    EXPECT_FALSE(s.answers);
    EXPECT_FALSE(s.why.empty());
    EXPECT_EQ(s.advice.find("gnome-extensions enable zanifa@zanifa.app") != std::string::npos, c.enable) << s.advice;
    // The first letter is left out so that both "Log out" and "log out" match.
    EXPECT_EQ(s.advice.find("og out and back in") != std::string::npos, c.logOut) << s.advice;
    EXPECT_NE(s.advice.find(c.mentions), std::string::npos) << s.advice;
    L10n::setForced(Lang::ru);
    EXPECT_NE(gnomeExtensionAdvice(c.state, c.installed).advice.find("Расширение Занифы"), std::string::npos);
    L10n::setForced(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    States, GnomeExtensionAdviceTest,
    ::testing::Values(AdviceCase{"NotInstalled", std::nullopt, false, true, true, "not installed"},
                      AdviceCase{"InstalledDuringTheSession", std::nullopt, true, true, true, "after this session began"},
                      AdviceCase{"Disabled", 2, true, true, false, "is off"},
                      AdviceCase{"NeverEnabled", 6, true, true, false, "is off"},
                      AdviceCase{"Failed", 3, true, false, false, "journalctl"},
                      AdviceCase{"OutOfDate", 4, true, false, false, "does not support"},
                      AdviceCase{"OlderVersionRunning", 1, true, false, true, "older version"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zanifa
