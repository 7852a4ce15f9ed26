#include <gtest/gtest.h>

#include <string>

#include "OrgCore/Semantic/DisplayWidth.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

TEST(DisplayWidth, OneCharacter) {
    struct Case {
        std::u16string character;
        std::int64_t width;
    };
    const Case cases[] = {
        {u"", 0},
        {u"A", 1},
        {u"\u4E2D", 2},     // CJK ideograph
        {u"\uD55C", 2},     // Hangul syllable
        {u"\U0001F600", 2}, // emoji presentation
        {u"\u2665", 1},     // text presentation by default
        {u"\u303F", 1},     // just past the wide punctuation
        {u"\u3041", 2},
        {u"\uFF01", 2}, // full-width exclamation mark
        {u"\uFF71", 1}, // half-width katakana
        {u"\u1100", 2},
        {u"\u1160", 1},
        {u"\U00020000", 2},
        {u"\U0003FFFE", 1},
        {std::u16string(1, u'\0'), 2},
        {u"\u0001", 2},
        {u"\u007F", 2},
        {u"\r", 2},
        {u"\r\n", 1}, // one character of two scalars
        {u"\t", 1},
        {u"\n", 1},
        {u"e\u0301", 1},
        {u"\u0080", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(displayWidthOf(c.character), c.width) << utf16ToUtf8(c.character);
}

TEST(DisplayWidth, Text) {
    EXPECT_EQ(displayWidth(u""), 0);
    EXPECT_EQ(displayWidth(u"plain text"), 10);
    EXPECT_EQ(displayWidth(u"\u4E2D\u6587a"), 5);
    EXPECT_EQ(displayWidth(u"e\u0301t\u00E9"), 3);
    EXPECT_EQ(displayWidth(u"a\tb\r\n"), 4);
    EXPECT_EQ(displayWidth(u"\U0001F468\u200D\U0001F469 x"), 4); // one joined emoji, a space, x
}
