#include <gtest/gtest.h>

#include "OrgApp/Session/PaneLayout.h"

namespace quivane {
namespace {

using Axis = PaneLayout::Axis;

TEST(PaneLayout, SplitRemoveAndNext) {
    const PaneID a, b, c;
    const PaneLayout one(a);
    const PaneLayout two = one.splitting(a, Axis::horizontal, b);
    EXPECT_EQ(two.panes(), (std::vector<PaneID>{a, b}));
    EXPECT_EQ(two.fraction(), 0.5);
    EXPECT_EQ(two.axis(), Axis::horizontal);
    // The new pane comes right after the split one, also inside a deeper tree.
    const PaneLayout three = two.splitting(a, Axis::vertical, c);
    EXPECT_EQ(three.panes(), (std::vector<PaneID>{a, c, b}));

    EXPECT_EQ(two.removing(b), one);
    EXPECT_FALSE(one.removing(a));
    EXPECT_EQ(three.removing(c), two);

    EXPECT_EQ(three.next(b), a);
    EXPECT_EQ(three.next(a), c);
    EXPECT_EQ(three.next(PaneID()), a);
}

TEST(PaneLayout, SettingAFractionClampsOnlyTheSplitBetweenTheTwoPanes) {
    const PaneID a, b, c;
    // split(a, split(b, c)): the divider between a and b is the outer one.
    const PaneLayout layout = PaneLayout(a).splitting(a, Axis::horizontal, b).splitting(b, Axis::horizontal, c);
    const PaneLayout low = layout.settingFraction(0.05, a, b);
    EXPECT_EQ(low.fraction(), 0.1);
    EXPECT_EQ(low.second().fraction(), 0.5);
    EXPECT_EQ(layout.settingFraction(1.5, a, b).fraction(), 0.9);
    EXPECT_EQ(layout.settingFraction(0.3, b, c).second().fraction(), 0.3);
    EXPECT_EQ(layout.settingFraction(0.3, a, c), layout); // no divider between a and c
}

TEST(PaneLayout, EqualityComparesFractionsExactly) {
    const PaneID a, b;
    const PaneLayout half = PaneLayout(a).splitting(a, Axis::vertical, b);
    EXPECT_EQ(half, PaneLayout::split(Axis::vertical, PaneLayout(a), PaneLayout(b), 0.5));
    EXPECT_NE(half, PaneLayout::split(Axis::vertical, PaneLayout(a), PaneLayout(b), 0.5000001));
    EXPECT_NE(half, PaneLayout::split(Axis::horizontal, PaneLayout(a), PaneLayout(b), 0.5));
}

} // namespace
} // namespace quivane
