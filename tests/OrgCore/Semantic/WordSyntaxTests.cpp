#include <gtest/gtest.h>

#include <algorithm>

#include "OrgCore/Semantic/WordSyntax.h"

using namespace quivane;
using namespace quivane::TextStats;

TEST(WordSyntax, NonWordTable) {
    const auto ranges = nonWord();
    ASSERT_EQ(ranges.size(), 112u);
    for (size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_LE(ranges[i].lower, ranges[i].upper);
        if (i > 0) {
            EXPECT_LT(ranges[i - 1].upper, ranges[i].lower);
        }
    }
    EXPECT_EQ(ranges.front().lower, 0u);
    EXPECT_EQ(ranges.back().upper, 0x1FBFFu);

    // In ASCII only digits, letters, "$", "%" and "'" belong to words.
    for (char32_t c = 0; c < 0x80; ++c) {
        const bool word = (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
                          c == U'$' || c == U'%' || c == U'\'';
        EXPECT_EQ(isNonWordScalar(c), !word) << static_cast<unsigned>(c);
    }
    EXPECT_TRUE(isNonWordScalar(0x00A0));
    EXPECT_FALSE(isNonWordScalar(0x00A5));
    EXPECT_TRUE(isNonWordScalar(0x20AC));
    EXPECT_TRUE(isNonWordScalar(0x3000));
    EXPECT_FALSE(isNonWordScalar(0x3041));
    EXPECT_TRUE(isNonWordScalar(0x1FBFF));
    EXPECT_FALSE(isNonWordScalar(0x1FC00));
    EXPECT_FALSE(isNonWordScalar(0x10FFFF));
}

TEST(WordSyntax, ScriptTableKeepsTheKnownRows) {
    const auto rows = scripts();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().first, 0u);
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_LT(rows[i - 1].first, rows[i].first);
        EXPECT_NE(rows[i - 1].script, rows[i].script); // neighbours always differ
    }
    for (const auto& row : rows)
        EXPECT_LE(row.script, 198) << std::hex << row.first;

    struct Known {
        char32_t start;
        std::uint16_t number;
    };
    const Known known[] = {
        {0x0000, 0},  {0x0080, 1},   {0x00A0, 0},   {0x0250, 2},  {0x02B0, 0},   {0x02EA, 3},  {0x02EC, 0},
        {0x0370, 4},  {0x03E2, 5},   {0x03F0, 4},   {0x0400, 6},  {0x0530, 7},   {0x0590, 8},  {0x0600, 9},
        {0x0700, 10}, {0x0750, 9},   {0x2000, 53},  {0x231A, 54}, {0x231C, 53},  {0x2800, 55}, {0xAC00, 30},
        {0xD800, 1},  {0x1FC00, 1},  {0x20000, 58}, {0x2A6E0, 1}, {0x2A700, 58}, {0x2EE60, 1}, {0x2F800, 58},
        {0x2FA20, 1}, {0x30000, 58}, {0x33480, 1},  {0x2E80, 58}, {0x2FE0, 1},   {0x2FF0, 59}, {0x3000, 60},
        {0x3040, 61}, {0x3100, 3},   {0x3130, 30},  {0x3190, 62}, {0x31A0, 3},   {0x31C0, 60}, {0x31F0, 61},
        {0x3200, 58}, {0x3300, 61},  {0x3358, 58},  {0x4DC0, 60}, {0x4E00, 58},  {0xF900, 58}, {0xFB00, 0},
        {0xFF00, 60}, {0xFF61, 61},  {0xFFA0, 30},  {0xFFE0, 60}, {0xFFF0, 1},
    };
    for (const auto& k : known) {
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const ScriptRow& r) { return r.first == k.start; });
        ASSERT_NE(row, rows.end()) << std::hex << static_cast<unsigned>(k.start);
        EXPECT_EQ(row->script, k.number) << std::hex << static_cast<unsigned>(k.start);
    }
    // Whole stretches between the known rows.
    EXPECT_EQ(script(0x4DBF), 58);
    EXPECT_EQ(script(0x30FF), 61);
    EXPECT_EQ(script(0xFF9F), 61);
    EXPECT_EQ(script(0x9FFF), 58);
    EXPECT_EQ(script(0x2EBF0), 58);
    EXPECT_EQ(script(0x323B0), 58);
    EXPECT_EQ(script(0x10FFFF), 1);
    EXPECT_EQ(script(U'z'), script(0x00E9));
    EXPECT_NE(script(U'z'), script(0x0431));
}

TEST(WordSyntax, Boundaries) {
    EXPECT_FALSE(boundary(U'a', U'b'));
    EXPECT_TRUE(boundary(U'c', 0x0430));  // Latin to Cyrillic
    EXPECT_FALSE(boundary(U'e', 0x0301)); // a mark never starts a word
    EXPECT_FALSE(boundary(0x0301, 0x0430));
    EXPECT_FALSE(boundary(0x6F22, 0x3057));  // kanji then hiragana
    EXPECT_FALSE(boundary(0x6F22, 0x30AB));  // kanji then katakana
    EXPECT_FALSE(boundary(0x20000, 0xFF76)); // extension B kanji then half-width katakana
    EXPECT_TRUE(boundary(0x3057, 0x6F22));   // kana then kanji
    EXPECT_TRUE(boundary(0x3072, 0x30AB));   // hiragana then katakana
    EXPECT_TRUE(boundary(0x3072, 0x31F0));
    EXPECT_FALSE(boundary(0x30AB, 0x3072)); // katakana then hiragana
    EXPECT_TRUE(boundary(U'x', 0x1F600));   // letter then emoji
}
