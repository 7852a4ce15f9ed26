/*
 * Checks how many screen columns Org text takes, from single characters through whole lines with
 * hidden markup to caret movement in a buffer. A VisibleLine is built from a line, the editing
 * options and the settings, and then converts between offsets and columns in both directions. The
 * later tests reach the same measuring through a buffer, which caches its results and uses columns
 * to place point. Offsets count UTF-16 units, so they differ from columns wherever a character is
 * wide, combining, hidden or a surrogate pair.
 */
#include "tests/OrgCore/Commands/CommandTesting.h"

#include <algorithm>

#include "OrgCore/Commands/Engine/VisibleText.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DisplayWidth.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

VisibleLine measure(std::u16string_view line, bool hideEmphasis = false) {
    EditingOptions options = EditingOptions::org();
    options.hideEmphasisMarkers = hideEmphasis;
    return VisibleLine(line, options, OrgSettings::defaults());
}

// Asking for the column at the line's length gives the width of the whole line.
std::int64_t width(std::u16string_view line, bool hideEmphasis = false) {
    return measure(line, hideEmphasis).column(static_cast<std::int64_t>(line.size()));
}

} // namespace

TEST(DisplayWidth, CharacterWidths) {
    struct Case {
        std::u16string text;
        std::int64_t width;
    };
    // A lone control character such as U+0001 or CR takes two columns, while tab, line feed and
    // the CR LF pair take one here. Tab stops play no part in this function; they matter when a
    // line is measured from its start, as in the next test.
    const Case cases[] = {
        {u"A", 1},        {u"\u4E2D", 2},       {u"\uD55C", 2},     {u"\U0001F600", 2}, {u"\u2665", 1},
        {u"\u303F", 1},   {u"\uFF01", 2},       {u"\uFF71", 1},     {u"\u0001", 2},     {u"e\u0301", 1},
        {u"\t", 1},       {u"\n", 1},           {u"\r\n", 1},       {u"\r", 2},         {u"\x1B", 2},
        {u"\U00020000", 2}, {u"\u1100", 2},     {u"", 0},           {u"\u4E2D\u6587a", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << utf8(c.text);
    EXPECT_EQ(displayWidthOf(u""), 0);
    EXPECT_EQ(displayWidthOf(u"\u0001\u0301"), 1); // a control scalar with a mark is not alone
}

TEST(VisibleLine, ColumnsWithTabsWideCharactersAndHiddenMarkup) {
    struct Case {
        std::u16string line;
        bool hideEmphasis;
        std::int64_t width;
    };
    const Case cases[] = {
        {u"abc\tx", false, 9},          // a tab at column 3 reaches 8
        {u"abcdefgh\tx", false, 17},    // a tab at column 8 reaches 16
        {u"\u4E2D\uFF21", false, 4},    // ideograph and full-width letter
        {u"e\u0301\U0001F600", false, 3}, // combining accent adds nothing; emoji counts 2
        {u"\x1B", false, 2},
        {u"*bold*", false, 6},
        {u"see https://x.org now", false, 21},
    };
    for (const auto& c : cases) EXPECT_EQ(width(c.line, c.hideEmphasis), c.width) << utf8(c.line);

    // The emoji is a surrogate pair: its first unit carries the full width of 2 and its second
    // carries 0, so that sums over units stay right. Offsets and columns past the end are clamped
    // to the line, here to 3.
    const auto pair = measure(u"\U0001F600x");
    EXPECT_EQ(pair.widths, (std::vector<std::int32_t>{2, 0, 1}));
    EXPECT_EQ(pair.column(1), 2); // inside the pair: the character already counted
    EXPECT_EQ(pair.column(99), 3);
    EXPECT_EQ(pair.offsetOfColumn(99), 3);
    EXPECT_EQ(pair.offsetOfColumn(1), 2); // a wide character straddling the column is passed
    // The tab spans columns 0 to 8, so column 3 falls inside it and the result is the offset after
    // the tab.
    EXPECT_EQ(measure(u"\tx").offsetOfColumn(3), 1);
}

TEST(VisibleLine, HiddenMarkup) {
    const auto probe = OrgParser::parse(u"*b*\n", OrgSettings::defaults()).root().descendants();
    if (std::none_of(probe.begin(), probe.end(), [](const SyntaxNode& n) { return n.kind() == SyntaxKind::bold; }))
        GTEST_SKIP() << "the parser does not produce inline objects yet";
    struct Case {
        std::u16string line;
        bool hideEmphasis;
        std::int64_t width;
    };
    // Link brackets and the target are hidden even with emphasis markers shown: "a ", "desc" and "
    // b" give 2 + 4 + 2 = 8. A link without a description shows its target, 13 columns.
    const Case cases[] = {
        {u"*bold*", true, 4},
        {u"a [[https://x.org][desc]] b", false, 8},
        {u"[[https://x.org]]", false, 13},
        {u"/it/ and =v=", true, 8},
    };
    for (const auto& c : cases) EXPECT_EQ(width(c.line, c.hideEmphasis), c.width) << utf8(c.line);
    EXPECT_EQ(measure(u"[[x][d]]").offsetOfColumn(0), 5); // the first visible unit, not 0
    EditingOptions hidden = EditingOptions::org();
    hidden.hideEmphasisMarkers = true;
    // The column counts from the start of the caret's line and skips the hidden stars: "two" and a
    // blank make 4.
    auto h = bufferFor(u"x\n*two* |y", OrgSettings::defaults(), hidden);
    EXPECT_EQ(h->currentColumn(), 4);
}

TEST(VisibleLine, PrettyEntities) {
    EditingOptions pretty = EditingOptions::org();
    pretty.prettyEntities = true;
    // The lambda holds the options by reference, so the flag changed further down applies to the
    // measurements after it.
    auto measurePretty = [&](std::u16string_view line) { return VisibleLine(line, pretty, OrgSettings::defaults()); };
    // The entity's six units show as one character, counted at its last unit: column 0 up to
    // offset 5, 1 at offset 6, and 3 after the blank and "x".
    const auto alpha = measurePretty(u"\\alpha x");
    EXPECT_EQ(alpha.column(8), 3);
    EXPECT_EQ(alpha.column(3), 0); // the units before the entity's last one do not advance
    EXPECT_EQ(alpha.column(6), 1);
    // The caret and braces are hidden, which leaves "x" and "2".
    EXPECT_EQ(measurePretty(u"x^{2}").column(5), 2);
    EXPECT_EQ(measurePretty(u"a_b").column(3), 2);
    pretty.subSuperscriptsNeedBraces = true;
    EXPECT_EQ(measurePretty(u"a_b").column(3), 3);
    EXPECT_EQ(measure(u"\\alpha x").column(8), 8); // off: counted in full
}

TEST(VisibleLine, BufferMeasuresFromAnOffsetAndCaches) {
    auto b = bufferFor(u"one\n*two* three|\n");
    // Offset 8 is the closing star of "*two*", so the measured window is "* three", 7 units
    // without the line feed.
    const auto v = b->visibleLine(8);
    EXPECT_EQ(v.length(), 7); // from offset 8 to the end of its line
    EXPECT_EQ(b->visibleCacheSize(), 1u);
    b->visibleLine(8);
    EXPECT_EQ(b->visibleCacheSize(), 1u);
    // Distinct windows fill the cache; past 256 entries it starts over.
    for (int i = 1; i < 257; ++i) {
        b->setPoint(b->length());
        b->insert(u"x");
        b->visibleLine(b->length());
    }
    // The first window plus 256 new ones make 257. The cache is emptied by the next new window
    // after that, not on reaching the limit, and then holds that window alone.
    EXPECT_EQ(b->visibleCacheSize(), 257u);
    b->insert(u"x");
    b->visibleLine(b->length());
    EXPECT_EQ(b->visibleCacheSize(), 1u);
    EXPECT_EQ(b->point(), b->length());
}

TEST(VisibleLine, MoveToColumn) {
    struct Case {
        std::u16string fixture;
        std::int64_t column;
        bool force;
        std::u16string expected;
    };
    // Without force, a column inside a tab puts point after the tab. With force, the tab becomes 3
    // blanks before point and 5 after it, so "abc" still starts at column 8. A line that is too
    // short is not padded, even with force.
    const Case cases[] = {
        {u"|\tabc", 3, false, u"\t|abc"},
        {u"|\tabc", 3, true, u"   |     abc"},
        {u"|hello", 20, true, u"hello|"},
        {u"x\n|ab\u4E2Dcd", 3, false, u"x\nab\u4E2D|cd"}, // stops after the wide character
        {u"x\n|ab\u4E2Dcd", 3, true, u"x\nab\u4E2D|cd"},  // only a tab is split
        {u"ab|cdef", 1, false, u"a|bcdef"},
    };
    for (const auto& c : cases) {
        auto b = bufferFor(c.fixture);
        b->moveToColumn(c.column, c.force);
        EXPECT_EQ(marked(*b), c.expected) << utf8(c.fixture) << " " << c.column;
    }
}
