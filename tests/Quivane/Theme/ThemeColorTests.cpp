/*
 * Resolves theme colours against a light and a dark palette and compares each result with the
 * expected colour or alpha. The fixture holds the two palettes, and theme specs built in the test
 * body supply the named and keyword colours.
 */
#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include "Quivane/Theme/ThemeColor.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

QPalette palette(QColor window, QColor text, QColor highlight) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, window);
    p.setColor(QPalette::Highlight, highlight);
    return p;
}

class Colours : public ::testing::Test {
  protected:
    void SetUp() override { testing::app(); }
    QPalette light = palette(QColor(0xf0, 0xf0, 0xf0), Qt::black, QColor(0x30, 0x60, 0xd0));
    QPalette dark = palette(QColor(0x2b, 0x2b, 0x2e), QColor(0xe6, 0xe6, 0xe6), QColor(0x3d, 0x7e, 0xd8));
};

TEST_F(Colours, FollowThePaletteTheyAreDrawnWith) {
    // Only the first table defines accent. Under the light palette it gives #ff0000, and under the
    // dark one the palette's own highlight. A name in neither table gives no colour at all.
    ThemeSpec t(ColorTable{{u"accent", *RGBA::fromHex(u"#ff0000")}}, ColorTable{});
    t.todo = ColorTable{{u"WAIT", *RGBA::fromHex(u"#aa00aa")}};
    ASSERT_FALSE(ThemeColor::isDark(light));
    ASSERT_TRUE(ThemeColor::isDark(dark));
    const std::optional<ThemeColor> accent = ThemeColor::color(t, u"accent");
    ASSERT_TRUE(accent);
    EXPECT_EQ(accent->resolve(light), QColor(0xff, 0, 0));
    EXPECT_EQ(accent->resolve(dark), dark.color(QPalette::Highlight));
    EXPECT_FALSE(ThemeColor::color(t, u"nope"));
    for (const bool isDark : {false, true}) {
        const QPalette& p = isDark ? dark : light;
        EXPECT_EQ(ThemeColor::keywordColor(t, u"WAIT", false).resolve(p), QColor(0xaa, 0, 0xaa));
        EXPECT_EQ(ThemeColor::keywordColor(t, u"DONE", true).resolve(p),
                  ThemeColor::toQColor(*ThemeColors::standardColor(SystemColor::green, isDark)));
    }
    // Secondary and tertiary text are the foreground faded; half-transparent theme colours stay so.
    EXPECT_NEAR(ThemeColor::system(SystemColor::secondaryLabel).resolve(dark).alphaF(), 0.55, 0.01);
    // The tolerance leaves room for rounding, since QColor stores alpha as an integer.
    EXPECT_NEAR(ThemeColor::system(SystemColor::tertiaryLabel).resolve(light).alphaF(), 0.30, 0.01);
    ThemeSpec half(ColorTable{{u"selection", RGBA{0, 0, 1, 0.5}}}, ColorTable{});
    EXPECT_NEAR(ThemeColor::color(half, u"selection")->resolve(light).alphaF(), 0.5, 0.01);
}

} // namespace
} // namespace quivane
