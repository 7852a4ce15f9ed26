#include <gtest/gtest.h>

#include "OrgCore/Support/Utf.h"
#include "OrgPresentation/Theme/ThemeColors.h"

namespace quivane {
namespace {

// Dereferences the result directly, so the text must be a well-formed colour.
RGBA hex(const char16_t* text) {
    return *RGBA::fromHex(text);
}

// The keyword table is set after construction because the constructor used here takes only the
// light and dark tables.
ThemeSpec theme(ColorTable light, ColorTable dark = {}, ColorTable todo = {}) {
    ThemeSpec t(std::move(light), std::move(dark));
    t.todo = std::move(todo);
    return t;
}

TEST(ThemeColors, AFaceInEitherTableIsDefinedAndTheOtherAppearanceTakesTheSystemColour) {
    const ThemeSpec t = theme({{u"accent", hex(u"#ff0000")}, {u"sidebar-foreground", hex(u"#112233")}},
                              {{u"selection", hex(u"#445566")}});
    const std::optional<FaceColor> accent = ThemeColors::color(t, u"accent");
    // Asserted, not expected, because the lines below dereference the optional.
    ASSERT_TRUE(accent);
    EXPECT_EQ(accent->value(false), hex(u"#ff0000"));
    // The light value is not borrowed for dark; the gap stays visible and the system colour fills
    // it.
    EXPECT_EQ(accent->value(true), std::nullopt);
    EXPECT_EQ(accent->fallback, SystemColor::accent);
    EXPECT_EQ(ThemeColors::color(t, u"sidebar-foreground")->fallback, SystemColor::label);
    // Defined only for dark: present, and the light appearance falls back.
    const std::optional<FaceColor> selection = ThemeColors::color(t, u"selection");
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->value(false), std::nullopt);
    EXPECT_EQ(selection->value(true), hex(u"#445566"));
    EXPECT_FALSE(ThemeColors::color(t, u"nope"));
}

TEST(ThemeColors, KeywordColours) {
    const ThemeSpec bare = theme({}, {}, {{u"WAIT", hex(u"#aa00aa80")}});
    for (bool dark : {false, true}) {
        // The keyword's own entry wins and keeps its alpha in both appearances.
        EXPECT_EQ(ThemeColors::keywordColor(bare, u"WAIT", false).fixed(dark), hex(u"#aa00aa80"));
        EXPECT_EQ(ThemeColors::keywordColor(bare, u"wait", false).fixed(dark),
                  ThemeColors::standardColor(SystemColor::red, dark));
        EXPECT_EQ(ThemeColors::keywordColor(bare, u"DONE", true).fixed(dark),
                  ThemeColors::standardColor(SystemColor::green, dark));
        EXPECT_EQ(ThemeColors::keywordColor(bare, u"TODO", false).fixed(dark),
                  ThemeColors::standardColor(SystemColor::red, dark));
    }
    const ThemeSpec faces = theme({{u"done", hex(u"#00ff00")}, {u"todo", hex(u"#0000ff")}});
    // Neither keyword has an entry, so the done flag alone picks the face.
    EXPECT_EQ(ThemeColors::keywordColor(faces, u"FINISHED", true).fixed(false), hex(u"#00ff00"));
    EXPECT_EQ(ThemeColors::keywordColor(faces, u"NEXT", false).fixed(false), hex(u"#0000ff"));
}

TEST(ThemeColors, SystemColoursByFace) {
    // Backgrounds differ by area: sidebar and modeline take the window colour, the agenda and the
    // editor the text one. A face with no rule falls to label, which is also where "Accent" lands
    // because case matters.
    const std::pair<const char16_t*, SystemColor> table[] = {
        {u"sidebar-background", SystemColor::windowBackground},
        {u"modeline-background", SystemColor::windowBackground},
        {u"agenda-background", SystemColor::textBackground},
        {u"background", SystemColor::textBackground},
        {u"sidebar-header", SystemColor::secondaryLabel},
        {u"modeline-foreground", SystemColor::secondaryLabel},
        {u"agenda-time", SystemColor::secondaryLabel},
        {u"agenda-category", SystemColor::secondaryLabel},
        {u"tags", SystemColor::secondaryLabel},
        {u"accent", SystemColor::accent},
        {u"agenda-today", SystemColor::label},
        {u"Accent", SystemColor::label},
    };
    for (const auto& [face, expected] : table)
        EXPECT_EQ(ThemeColors::systemColor(face), expected) << utf16ToUtf8(face);
}

TEST(ThemeColors, DynamicColoursAskTheirValueEachTimeAndKeepAlpha) {
    // Captured by reference below, so it must outlive the colour that holds the callback.
    int asked = 0;
    const FaceColor c = ThemeColors::dynamic(SystemColor::orange, [&asked](bool dark) -> std::optional<RGBA> {
        ++asked;
        if (dark) return std::nullopt;
        return RGBA{1, 0, 0, 0.5};
    });
    EXPECT_EQ(c.fixed(false), (RGBA{1, 0, 0, 0.5}));
    // A callback that returns nothing gives the system colour for that same appearance.
    EXPECT_EQ(c.fixed(true), ThemeColors::standardColor(SystemColor::orange, true));
    // Opacity multiplies the existing alpha, 0.5 × 0.5 = 0.25, and does not replace it.
    EXPECT_EQ(c.withOpacity(0.5).fixed(false), (RGBA{1, 0, 0, 0.25}));
    // One call for each of the three fixed colours, so no answer was cached.
    EXPECT_EQ(asked, 3);
}

} // namespace
} // namespace quivane
