/*
 * Checks text helpers that treat a user-visible character, which may span several UTF-16 units, as
 * one, and the searches for a single unit in both directions.
 */
#include <gtest/gtest.h>

#include "OrgCore/Parser/Characters.h"

using namespace quivane;

TEST(Characters, ClustersAndCharacterTests) {
    const std::u16string text = u"a e\u0301\r\n\U0001F600x";
    EXPECT_EQ(clusterEnd(text, 0), 1u);
    EXPECT_EQ(clusterEnd(text, 2), 4u);  // e + combining acute
    EXPECT_EQ(clusterEnd(text, 4), 6u);  // CR LF
    EXPECT_EQ(clusterEnd(text, 6), 8u);  // a pair of surrogates
    EXPECT_EQ(clusterStart(text, 4), 2u);
    EXPECT_EQ(clusterStart(text, 6), 4u);
    // The six are a, the space, the accented e, CR LF, the emoji and x.
    EXPECT_EQ(characterCount(text), 6u);
    EXPECT_FALSE(isCharAt(u"e\u0301", 0, u'e'));
    EXPECT_TRUE(isCharAt(u"e\u00E9", 0, u'e'));
    // The accent joins the last underscore into another character, so the prefix would end inside
    // a cluster.
    EXPECT_FALSE(hasCharPrefix(u"#+begin_\u0301x", u"#+begin_"));
    EXPECT_TRUE(hasCharPrefix(u"#+begin_x", u"#+begin_"));
    EXPECT_EQ(findChar(u"(\u0301(", u'('), 2u);
    EXPECT_TRUE(isNumberCharAt(u"\u00BD", 0));
    EXPECT_TRUE(isLetterCharAt(u"\u00E9", 0));
    EXPECT_TRUE(isUppercaseCharAt(u"\u00C9", 0));
    EXPECT_EQ(splitWords(u"  a\u00A0b\n\tc "), (std::vector<std::u16string_view>{u"a", u"b", u"c"}));
    EXPECT_EQ(trimmingBlanks(u"\u00A0 x \t"), u"x");
}

TEST(Characters, FindUnitAcrossChunks) {
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 40u}) {
        for (std::size_t at = 0; at <= length; ++at) {
            // When at equals length no line feed is placed, which covers the search that finds
            // nothing.
            std::u16string s(length, u'a');
            if (at < length) s[at] = u'\n';
            // A second line feed further on, which the backward search must prefer.
            if (at + 9 < length) s[at + 9] = u'\n';
            for (std::size_t from = 0; from <= length; ++from) {
                const auto expected = s.find(u'\n', from);
                EXPECT_EQ(findUnit(s, u'\n', from), expected) << length << " " << at << " " << from;
                // The backward search looks strictly before from, while rfind includes its
                // position, hence from - 1. At 0 that would wrap around and search the whole
                // string.
                const auto last = from == 0 ? std::u16string::npos : s.rfind(u'\n', from - 1);
                EXPECT_EQ(findUnitBackward(s, u'\n', from), last) << length << " " << at << " " << from;
            }
        }
    }
}
