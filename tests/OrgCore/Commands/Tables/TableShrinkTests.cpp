/*
 * Checks how table columns are shrunk on screen and how the columns and tables concerned are
 * found. Shrinking leaves the text alone: it gives segments, each a range of the text and the
 * string shown in its place. The helper `drawn` plays the part of the screen by putting those
 * strings in, so that expectations can be written as visible rows. The remaining tests cover the
 * lookups: the column and the table at a position, the columns that hold a width cookie, and the
 * parsing of column lists.
 */
#include <gtest/gtest.h>

#include <memory>

#include "OrgCore/Commands/Tables/TableShrink.h"

using namespace quivane;
using namespace quivane::TableShrink;

namespace {

using Text = std::shared_ptr<const std::u16string>;

Text shared(std::u16string text) {
    return std::make_shared<const std::u16string>(std::move(text));
}

// ASSERT macros can't be used in a function that returns a value, so a missing piece is reported
// and -1 is returned.
std::int64_t at(std::u16string_view text, std::u16string_view what) {
    const auto p = text.find(what);
    EXPECT_NE(p, std::u16string_view::npos) << "fixture lacks a piece";
    return static_cast<std::int64_t>(p);
}

// What each cell of the column looks like on screen: the cell's text with
// every segment's range replaced by its display.
std::vector<std::u16string> drawn(std::u16string_view text, TextRange table, std::int64_t column) {
    // Segments are matched by their exact start, and the walk then jumps to their end, so each
    // range must hold at least one unit to move `p` forward.
    const auto segs = segments(table, column, text);
    std::vector<std::u16string> lines;
    std::int64_t lineStart = table.start;
    while (lineStart < table.end) {
        auto lineEnd = static_cast<std::int64_t>(text.find(u'\n', static_cast<std::size_t>(lineStart)));
        // A failed find becomes -1 in the cast; the last line then runs to the end of the text.
        if (lineEnd < 0) lineEnd = static_cast<std::int64_t>(text.size());
        std::u16string out;
        bool any = false;
        for (auto p = lineStart; p < lineEnd;) {
            const auto s =
                std::find_if(segs.begin(), segs.end(), [&](const Segment& g) { return g.range.start == p; });
            if (s != segs.end()) {
                out += s->display;
                p = s->range.end;
                any = true;
            } else {
                out += text[static_cast<std::size_t>(p)];
                ++p;
            }
        }
        // Lines without a segment are left out, so the result can have fewer entries than the
        // table has rows. This is how the test below sees that the empty cell of "| z ||" draws
        // nothing.
        if (any) lines.push_back(out);
        lineStart = lineEnd + 1;
    }
    return lines;
}

TextRange whole(std::u16string_view text) {
    return {0, static_cast<std::int64_t>(text.size())};
}

} // namespace

TEST(TableShrink, ShrunkCellsOfACookieColumn) {
    const std::u16string text = u"| a | <5>    |\n|---+--------|\n| x |  abcdefgh  |\n| y | ab |\n| z ||\n";
    // Every cell is width + 2 columns wide; the empty cell draws nothing.
    const std::vector<std::u16string> expected = {u"| a | <5>  …|", u"|---+------…|", u"| x | abcde…|",
                                                  u"| y | ab   …|"};
    // With width 5 a cell takes 7 columns: one blank, five for the text and one for the indicator.
    // "abcdefgh" is cut to "abcde", its extra leading blank dropped; "ab" is padded with three
    // blanks.
    EXPECT_EQ(drawn(text, whole(text), 2), expected);
    // Without a cookie every cell, rule cells too, is the indicator alone.
    const std::vector<std::u16string> bare = {u"|…| <5>    |", u"|…+--------|", u"|…|  abcdefgh  |",
                                              u"|…| ab |", u"|…||"};
    EXPECT_EQ(drawn(text, whole(text), 1), bare);
}

TEST(TableShrink, AlignmentAndCookiePrecedence) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> expected;
    };
    // Padding goes inside the cookie's width, before the indicator. For "ab" in 5 columns three
    // blanks are left over: all go to the left with r, while c puts one on the left and two on the
    // right.
    const Case cases[] = {
        {u"| <r5> |\n| ab |\n", {u"|  <r5>…|", u"|    ab…|"}},
        {u"| <c5> |\n| ab |\n", {u"| <c5> …|", u"|  ab  …|"}},
        // The upper cookie gives the width, the first with a letter the alignment.
        {u"| <5> |\n| <r3> |\n| ab |\n", {u"|   <5>…|", u"|  <r3>…|", u"|    ab…|"}},
        // Blank cells: six spaces keep three; two spaces gain two.
        {u"| <2> |\n|      |\n|  |\n", {u"| <2…|", u"|   …|", u"|   …|"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drawn(c.text, whole(c.text), 1), c.expected);
}

TEST(TableShrink, CutsKeepWideCharactersWhole) {
    // "日本語" is 6 columns; a width of 3 cannot cut at 3, so the cell comes
    // out one column wider; a cut never falls inside a surrogate pair.
    const std::u16string text = u"| <3> |\n| 日本語 |\n|\U0001F600\U0001F600\U0001F600|\n";
    // The second row has a blank before its text and comes to 1 + 4 + 1 = 6 columns. The third has
    // none, so two emoji and the indicator fill exactly the 5 columns that width 3 allows.
    const auto cells = drawn(text, whole(text), 1);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[1], u"| 日本…|");
    EXPECT_EQ(cells[2], u"|\U0001F600\U0001F600…|");
}

TEST(TableShrink, HugeCookieWidthIsBounded) {
    // The number exceeds the 64-bit range, so the width has to be capped rather than wrapped, or
    // the padding would grow without limit.
    const std::u16string text = u"| <99999999999999999999> |\n| a |\n";
    for (const auto& s : segments(whole(text), 1, text))
        EXPECT_LE(static_cast<std::int64_t>(s.display.size()), maxCookieWidth + 2);
}

TEST(TableShrink, ColumnAtAPosition) {
    const std::u16string text = u"  | a | bb |  \n  |---+----|\n";
    struct Case {
        std::int64_t position;
        std::optional<std::int64_t> expected;
    };
    const auto rule = at(text, u"|---");
    // A position lies before the character at that offset, so a bar still belongs to the column it
    // closes: 6 is in column 1, 7 in column 2. Before the first bar and after the last there is no
    // column. In a rule line "+" separates columns as a bar does.
    const Case cases[] = {
        {0, std::nullopt},
        {2, std::nullopt},
        {3, 1},
        {5, 1},
        {6, 1},
        {7, 2},
        {9, 2},
        {12, std::nullopt},
        {13, std::nullopt},
        {rule + 1, 1},
        {rule + 5, 2},
        {rule + 10, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(column(c.position, text), c.expected) << c.position;
}

TEST(TableShrink, CookieColumns) {
    // "< 10 >" has blanks inside the brackets and is no cookie, so column 2 is missing from the
    // result.
    const std::u16string text = u"| a | b | <10> |\n| <r4> | x | y |\n| <l> | < 10 > | z |\n";
    EXPECT_EQ(cookieColumns(whole(text), text), (std::vector<std::int64_t>{1, 3}));
    const std::u16string shared = u"| <2> | <3> |\n";
    EXPECT_EQ(cookieColumns(whole(shared), shared), (std::vector<std::int64_t>{1, 2}));
    // A range that ends before it starts gives no columns.
    EXPECT_TRUE(cookieColumns({5, 2}, shared).empty());
}

TEST(TableShrink, ColumnLists) {
    struct Case {
        std::u16string list;
        std::int64_t max;
        std::vector<std::int64_t> expected;
    };
    // The result is sorted and free of duplicates. A range open on the left starts at 1, one open
    // on the right ends at `max`, and a range reaching past `max` is clipped, so a huge upper
    // bound costs nothing. A single number isn't clipped: "12" stays although `max` is 8. Words
    // that are not numbers are skipped.
    const Case cases[] = {
        {u"2-4 6-", 8, {2, 3, 4, 6, 7, 8}},
        {u"3 1 3", 8, {1, 3}},
        {u"x 2", 8, {2}},
        {u"-2", 8, {1, 2}},
        {u"5-3", 8, {}},
        {u"-", 4, {1, 2, 3, 4}},
        {u"0-2", 8, {0, 1, 2}},
        {u"12", 8, {12}},
        {u"1-100000000000", 3, {1, 2, 3}},
        {u"\u3000+2\t4", 8, {2, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(columns(c.list, c.max), c.expected) << std::string(c.list.begin(), c.list.end());
}

TEST(TableShrink, TableAroundAPosition) {
    const std::u16string text =
        u"text\n| a |\n|---|\n| b |\n\n#+BEGIN_SRC\n| not a table |\n#+END_SRC\n| end |";
    const auto t = shared(text);
    // `blank` is the start of the empty line, just past the line feed of "| b |": a table's range
    // includes its last line feed.
    const auto first = at(text, u"| a"), blank = at(text, u"\n\n#") + 1;
    EXPECT_EQ(table(first + 2, t), (TextRange{first, blank}));
    EXPECT_EQ(table(at(text, u"| b"), t), (TextRange{first, blank}));
    EXPECT_EQ(table(1, t), std::nullopt);
    // Lines that look like a table inside a source block are not one.
    EXPECT_EQ(table(at(text, u"| not"), t), std::nullopt);
    // The last line without a line feed: the table runs to the end.
    const auto last = at(text, u"| end");
    EXPECT_EQ(table(last + 1, t), (TextRange{last, static_cast<std::int64_t>(text.size())}));
    // A position past the end counts as the end of the text.
    EXPECT_EQ(table(999, t), (TextRange{last, static_cast<std::int64_t>(text.size())}));
}
