#include <gtest/gtest.h>

#include "HUDPlacement.h"

namespace zanifa {
namespace {

// Two screens side by side; the first has a 30 px panel at its top.
const QRect left(0, 30, 1280, 770);
const QRect right(1280, 0, 1920, 1080);
const QSize panel(120, 30);

struct PlacementCase {
    const char* what;
    std::optional<QRect> caret;
    QPoint mouse;
    std::vector<QRect> screens;
    std::optional<QRect> fallback;
    QPoint expected;
};
inline void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.what; }

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, PutsThePanelWhereExpected) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(placeHUD(c.caret, c.mouse, panel, c.screens, c.fallback), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::ValuesIn(std::vector<PlacementCase>{
        {"6 px below the caret", QRect(100, 200, 2, 20), {900, 900}, {left, right}, left, {100, 226}},
        {"beside the mouse without a caret", std::nullopt, {500, 400}, {left, right}, left, {514, 418}},
        {"flush with the right edge", QRect(1250, 200, 2, 20), {}, {left, right}, left, {1160, 226}},
        {"on the bottom edge, over the caret", QRect(100, 760, 2, 20), {}, {left, right}, left, {100, 770}},
        {"below the screen: the caret's own screen", QRect(1300, 1070, 2, 16), {10, 10}, {left, right}, left,
         {1300, 1050}},
        {"right edge of the second screen", QRect(3150, 500, 2, 20), {}, {left, right}, left, {3080, 526}},
        {"mouse at the second screen's corner", std::nullopt, {3195, 1075}, {left, right}, left, {3080, 1050}},
        {"off every screen: the fallback's left edge", QRect(-40, 300, 2, 20), {}, {left, right}, left, {0, 326}},
        {"top is not clamped", QRect(100, -100, 2, 20), {}, {left}, left, {100, -74}},
        {"no screens at all", QRect(100, 200, 2, 20), {}, {}, std::nullopt, {100, 226}},
    }));

TEST(CaretOnScreen, NeedsTheBottomLeftCornerOnSomeScreen) {
    EXPECT_TRUE(caretOnScreen(QRect(100, 200, 0, 20), {left, right}));
    EXPECT_TRUE(caretOnScreen(QRect(3199, 1060, 0, 20), {left, right}));  // within the 1 px margin
    EXPECT_FALSE(caretOnScreen(QRect(-20, 200, 0, 20), {left, right}));
    EXPECT_FALSE(caretOnScreen(QRect(100, 1200, 0, 20), {left, right}));
    EXPECT_FALSE(caretOnScreen(QRect(100, 200, 0, 20), {}));
}

}  // namespace
}  // namespace zanifa
