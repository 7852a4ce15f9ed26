/*
 * Checks how the name of an editing state turns into a label, a theme face and a fallback colour,
 * and what the tag widget makes of them. The style and the spoken text are plain functions of a
 * string and are tested without a widget. The last test puts a real tag under an empty theme to
 * see the fallback painted.
 */
#include <gtest/gtest.h>

#include "OrgCore/Support/Utf.h"
#include "OrgPresentation/Theme/ThemeColors.h"
#include "Quivane/KeyLayer/StateTag.h"
#include "Quivane/Theme/ThemeColor.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

TEST(StateTag, LabelsFacesAndFallbacks) {
    struct Case {
        std::u16string state;
        const char* label;
        const char16_t* face;
        SystemColor fallback;
    };
    // The three visual states share a face and differ in their labels. A name outside the known
    // ones gets itself in capitals as label and the look of normal; the sharp s grows to SS, so
    // six letters become seven.
    const Case cases[] = {
        {u"normal", "NORMAL", u"state-normal", SystemColor::blue},
        {u"insert", "INSERT", u"state-insert", SystemColor::green},
        {u"replace", "REPLACE", u"state-replace", SystemColor::red},
        {u"visual", "VISUAL", u"state-visual", SystemColor::orange},
        {u"visual-line", "V-LINE", u"state-visual", SystemColor::orange},
        {u"visual-block", "V-BLOCK", u"state-visual", SystemColor::orange},
        {u"operator", "OPERATOR", u"state-normal", SystemColor::blue},
        // Compared exactly: a capital I is another state.
        {u"Insert", "INSERT", u"state-normal", SystemColor::blue},
        {u"stra\u00DFe", "STRASSE", u"state-normal", SystemColor::blue},
        {u"", "", u"state-normal", SystemColor::blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.state));
        const StateTagStyle s = StateTagStyle::of(c.state);
        EXPECT_EQ(utf16ToUtf8(s.label), c.label);
        EXPECT_EQ(s.face, c.face);
        EXPECT_EQ(s.fallback, c.fallback);
    }
}

// A capital follows a space or the start, not a hyphen: "V-LINE" becomes "V-line".
TEST(StateTag, SpokenTextCapitalisesSpaceSeparatedWords) {
    EXPECT_EQ(StateTagStyle::spoken(u"NORMAL"), u"Normal state");
    EXPECT_EQ(StateTagStyle::spoken(u"V-LINE"), u"V-line state");
    EXPECT_EQ(StateTagStyle::spoken(u"TWO WORDS"), u"Two Words state");
}

TEST(StateTag, AThemeWithoutTheFacePaintsTheFallback) {
    testing::app();
    StateTag tag;
    tag.setState(u"insert");
    EXPECT_EQ(tag.accessibleName(), QStringLiteral("Insert state"));
    // The built-in theme has the face; an empty theme falls back to the system green.
    EXPECT_TRUE(ThemeColor::color(ThemeSpec::defaults(), u"state-insert").has_value());
    EXPECT_FALSE(ThemeColor::color(ThemeSpec(), u"state-insert").has_value());
    (new ThemeHost(&tag))->setTheme(ThemeSpec());
    // The expected green is worked out from the tag's own palette, since a system colour depends
    // on the palette it is asked for.
    EXPECT_EQ(tag.color(), ThemeColor::systemColor(SystemColor::green, tag.palette()));
    tag.setState(u"normal");
    EXPECT_EQ(tag.accessibleName(), QStringLiteral("Normal state"));
}

} // namespace
} // namespace quivane
