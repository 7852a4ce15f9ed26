/*
 * Checks how inheritance settings are read from text and how they then decide whether a tag is
 * inherited. The parsing tables compare the settings built from a string with ones made by the
 * named factories. The remaining tests cover the tag decision and equality of resolved values.
 */
#include <gtest/gtest.h>

#include "OrgCore/Semantic/SemanticSettings.h"

using namespace quivane;
using PI = SemanticSettings::PropertyInheritance;
using TI = SemanticSettings::TagInheritance;

TEST(SemanticSettings, PropertyInheritanceText) {
    struct Case {
        std::u16string text;
        PI expected;
    };
    // "t" and "nil" have their special meaning in either case, but only when alone: "T NIL" names
    // two properties. Names are folded to upper case.
    const Case cases[] = {
        {u"", PI::none()},
        {u"   ", PI::none()},
        {u" t ", PI::all()},
        {u"T", PI::all()},
        {u"nil", PI::none()},
        {u"Nil", PI::none()},
        {u"ID category", PI::only({u"ID", u"CATEGORY"})},
        {u"T NIL", PI::only({u"T", u"NIL"})},
        {u"a\nb", PI::only({u"A", u"B"})},
    };
    for (const auto& c : cases) EXPECT_EQ(PI(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
}

TEST(SemanticSettings, TagInheritanceText) {
    struct Case {
        std::u16string text;
        TI expected;
    };
    // Unlike properties, empty text means all, and case is kept: "t" is the keyword while "T" is a
    // tag. A lone "{" is also a tag, since a pattern needs both braces.
    const Case cases[] = {
        {u"", TI::all()},
        {u"t", TI::all()},
        {u" nil ", TI::none()},
        {u"T", TI::only({u"T"})},
        {u"{^work}", TI::matching(u"^work")},
        {u"{}", TI::matching(u"")},
        {u"{", TI::only({u"{"})},
        {u"work  home", TI::only({u"work", u"home"})},
    };
    for (const auto& c : cases) EXPECT_EQ(TI(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
    EXPECT_FALSE(TI::matching(u"a") == TI::matching(u"b"));
    EXPECT_FALSE(TI::all() == TI::none());
}

TEST(SemanticSettings, InheritsTag) {
    // One object is changed step by step, so each check depends on the assignments before it.
    SemanticSettings s;
    EXPECT_TRUE(s.inheritsTag(u"work"));
    s.tagsExcludedFromInheritance = {u"work"};
    EXPECT_FALSE(s.inheritsTag(u"work"));
    // The exclusion of "work" is still set here, and naming the tag in the list outranks it.
    s.tagInheritance = TI::only({u"work"});
    EXPECT_TRUE(s.inheritsTag(u"work"));
    EXPECT_FALSE(s.inheritsTag(u"home"));
    s.tagsExcludedFromInheritance.clear();
    s.tagInheritance = TI::matching(u"^wo");
    EXPECT_TRUE(s.inheritsTag(u"work"));
    EXPECT_FALSE(s.inheritsTag(u"homework"));
    // An unclosed group is no valid pattern, and it must match no tag rather than throw.
    s.tagInheritance = TI::matching(u"(");
    EXPECT_FALSE(s.inheritsTag(u"work"));
    s.tagInheritance = TI::none();
    EXPECT_FALSE(s.inheritsTag(u"work"));
    EXPECT_EQ(SemanticSettings::defaults(), SemanticSettings());
}

TEST(SemanticSettings, ResolvedComparesValueAndSource) {
    EXPECT_FALSE(Resolved<std::u16string>(u"x", ValueSource::heading(2)) ==
                 Resolved<std::u16string>(u"x", ValueSource::heading(3)));
    EXPECT_TRUE(Resolved<std::u16string>(u"x", ValueSource::heading(2)) ==
                Resolved<std::u16string>(u"x", ValueSource::heading(2)));
    EXPECT_FALSE(ValueSource::file() == ValueSource::defaults());
}
