#include <gtest/gtest.h>

#include "OrgApp/Settings/ChoiceSetting.h"

namespace quivane {
namespace {

using ChoiceSetting::Choice;

const std::vector<Choice> calendars{{u"c1", u"Work", {}}, {u"c2", u"Home", {}}, {u"c3", u"Family", {}}};

TEST(ChoiceSetting, ParseTrimsSpacesAndTabsOnly) {
    EXPECT_EQ(ChoiceSetting::parse(u"Work,  Home ,\tFamily"),
              (std::vector<std::u16string>{u"Work", u"Home", u"Family"}));
    EXPECT_TRUE(ChoiceSetting::parse(u" , ,, ").empty());
    EXPECT_EQ(ChoiceSetting::parse(u"a\n,b"), (std::vector<std::u16string>{u"a\n", u"b"}));
}

TEST(ChoiceSetting, TurningChoicesOnAndOff) {
    struct Case {
        const char16_t* setting;
        std::size_t choice;
        bool on;
        std::optional<std::u16string> stored;
    };
    for (const Case& c : std::vector<Case>{
             {u"", 1, false, u"Work, Family"},      // all on: the others, in list order
             {u"Work, Family", 1, true, u""},       // every title on again: all
             {u"Home", 1, false, std::nullopt},     // the last one on stays on
             {u"c1,c3", 1, false, u"Work, Family"}, // identifiers become titles
             {u"c1,c3", 1, true, u""},
             {u"Work, Gone", 2, true, u"Work, Family"}, // an unknown name goes at the first change
         }) {
        EXPECT_EQ(ChoiceSetting::set(calendars[c.choice], c.on, calendars, c.setting), c.stored)
            << std::string(c.setting, c.setting + std::char_traits<char16_t>::length(c.setting)) << " "
            << c.choice;
    }
}

TEST(ChoiceSetting, SameTitlesGoTogetherAndTitlesCompareComposed) {
    const std::vector<Choice> twins{{u"a", u"Team", {}}, {u"b", u"Team", {}}, {u"c", u"Caf\u00e9", {}}};
    EXPECT_EQ(ChoiceSetting::set(twins[1], false, twins, u""), u"Caf\u00e9");
    EXPECT_FALSE(ChoiceSetting::chosen(twins[0], {u"Caf\u00e9"}));
    // A decomposed title in the setting names the composed calendar.
    EXPECT_TRUE(ChoiceSetting::chosen(twins[2], {u"Cafe\u0301"}));
    EXPECT_TRUE(ChoiceSetting::chosen(twins[0], {}));
}

} // namespace
} // namespace quivane
