#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrgCore/Semantic/TextStats.h"
#include "OrgCore/Semantic/WordSyntax.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

TEST(TextStats, Words) {
    struct Case {
        const char16_t* text;
        std::int64_t words;
    };
    const Case cases[] = {
        {u"", 0},
        {u"  \n\t ", 0},
        {u"one", 1},
        {u"don't stop", 2},
        {u"snake_case", 2},
        {u"a-b", 2},
        {u"$100", 1},
        {u"50% off", 2},
        {u"abc\u0430\u0431\u0432", 2}, // Latin then Cyrillic
        {u"e\u0301t\u00E9", 1},        // a combining accent stays in its word
        {u"\u6F22\u3057", 1},          // kanji then hiragana
        {u"\u3072\u30AB", 2},          // hiragana then katakana
        {u"\u30AB\u3072", 1},          // katakana then hiragana: one script
        {u"\u6F22\u5B57\u304B\u306A\u30AB\u30CA", 2},
        {u"\uFF76\u3072", 1}, // half-width katakana is kana too
        {u"\uD55C\uAD6D\uC5B4 \u0939\u093F\u0928\u094D\u0926\u0940", 2},
        {u"x\U0001F600y", 3},                   // emoji between letters
        {u"\u03B1\u03B2\u03B3\u2014\u03B4", 2}, // an em dash separates
        {u"one, two; three.", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextStats::words(c.text), c.words) << utf16ToUtf8(c.text);
}

// The count reads the scripts and word classes of the Basic Multilingual
// Plane from a table: every scalar of it, next to itself and to letters of
// Latin, hiragana, katakana and kanji, and next to a surrogate pair and a
// lone surrogate half, is counted as the scalar-by-scalar rule counts it.
TEST(TextStats, WordsOfEveryScalarOfThePlaneFollowTheRule) {
    const auto byRule = [](std::u16string_view text) {
        std::int64_t count = 0;
        bool separator = true;
        char32_t previous = 0;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t units = 1;
            const char32_t scalar = scalarAt(text, i, &units);
            i += units;
            if (TextStats::isNonWordScalar(scalar)) {
                separator = true;
                continue;
            }
            if (separator || TextStats::boundary(previous, scalar)) ++count;
            separator = false;
            previous = scalar;
        }
        return count;
    };
    const std::u16string neighbours[] = {u"a", u"\u3072", u"\u30AB", u"\u6F22", u"\U0001F600", u"\xD800", u"\u0301"};
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        const std::u16string one(1, static_cast<char16_t>(c));
        std::vector<std::u16string> texts = {one + one};
        for (const std::u16string& n : neighbours) {
            texts.push_back(n + one);
            texts.push_back(one + n);
        }
        for (const std::u16string& text : texts)
            ASSERT_EQ(TextStats::words(text), byRule(text)) << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(TextStats, ReadingTimeAndSummary) {
    EXPECT_EQ(TextStats::readingMinutes(0), 0);
    EXPECT_EQ(TextStats::readingMinutes(1), 1);
    EXPECT_EQ(TextStats::readingMinutes(230), 1);
    EXPECT_EQ(TextStats::readingMinutes(231), 2);
    EXPECT_EQ(TextStats::readingMinutes(INT64_MAX), INT64_MAX / 230 + 1);

    EXPECT_EQ(TextStats::summary(1234, 6000, "en_US"),
              u"1,234 words, 6,000 characters, about 6 minutes to read");
    EXPECT_EQ(TextStats::summary(1, 1, "en_US"), u"1 word, 1 character, about 1 minute to read");
    EXPECT_EQ(TextStats::summary(0, 0, "en_US"), u"0 words, 0 characters, about 0 minutes to read");
    // The reading time is never grouped; the counts follow the locale.
    EXPECT_EQ(TextStats::summary(300000, 1234567, "de_DE"),
              u"300.000 words, 1.234.567 characters, about 1305 minutes to read");
}

TEST(TextStats, Region) {
    EXPECT_EQ(TextStats::region(u"a\nb\n"), (TextStats::Region{2, 2, 4}));
    EXPECT_EQ(TextStats::region(u"a\nb"), (TextStats::Region{2, 2, 3}));
    EXPECT_EQ(TextStats::region(u""), (TextStats::Region{0, 0, 0}));
    EXPECT_EQ(TextStats::region(u"\n"), (TextStats::Region{1, 0, 1}));
    // Characters are scalars: an emoji counts one, e plus its accent two.
    EXPECT_EQ(TextStats::region(u"\U0001F600 e\u0301"), (TextStats::Region{1, 2, 4}));
}

TEST(TextStats, Position) {
    struct Case {
        std::u16string text;
        std::int64_t offset;
        std::int64_t line, column;
    };
    const Case cases[] = {
        {u"", 0, 1, 0},
        {u"", 5, 1, 0},
        {u"abc", 0, 1, 0},
        {u"abc", -3, 1, 0},
        {u"abc", 99, 1, 3},
        {u"ab\ncd", 3, 2, 0},
        {u"ab\ncd", 5, 2, 2},
        {u"abc\tx", 4, 1, 8},
        {u"abcdefgh\tx", 9, 1, 16},
        {u"\t\t", 2, 1, 16},
        {u"\u0001x", 1, 1, 2},
        {u"\u0085x", 1, 1, 4},
        {u"\u007F", 1, 1, 2},
        {u"\u4E2Dx", 1, 1, 2},
        {u"\u4E2Dx", 2, 1, 3},
        {u"e\u0301x", 2, 1, 1},
        {u"a\r\nb", 2, 1, 3}, // just after the CR: a lone CR shows as 2 cells
        {u"a\r\nb", 3, 2, 0},
        {u"\U0001F600x", 3, 1, 3},
        // A letter joined by what follows it is one character with it,
        // whatever the letters around it.
        {u"ab\u0301cd", 5, 1, 4},
        {u"a\u0600bc", 4, 1, 3}, // a prepended mark holds on to the letter after it
        {u"a\u200db", 3, 1, 2},
        {u"a\u0e33b", 3, 1, 2},
        {u"a\u0301\u0301b\tc", 6, 1, 9},
        {u"x\U0001F469\u200D\U0001F4BBy", 7, 1, 4},
        {u"\U0001F1EB\U0001F1F7a", 5, 1, 3},
        {u"#\uFE0F\u20E3x", 4, 1, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextStats::position(c.text, c.offset), (TextStats::Position{c.line, c.column}))
            << utf16ToUtf8(c.text) << " at " << c.offset;
    }    // A long line of letters with an accent near its end.
    std::u16string line;
    for (int k = 0; k < 100000; ++k) line += u"ab";
    line += u"\u0301c\t";
    EXPECT_EQ(TextStats::position(line, static_cast<std::int64_t>(line.size())), (TextStats::Position{1, 200008}));
}
