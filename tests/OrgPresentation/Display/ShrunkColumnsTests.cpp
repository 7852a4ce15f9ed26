/*
 * Checks which table columns are drawn shrunk, and how that set follows commands and edits. The
 * set starts from the document's startup keyword, is changed by applying what a width command
 * proposes, and is then carried through each text edit. Tables are known by their start offset, so
 * an edit above one has to move its entry. Expected states are often built afresh with the same
 * setter and compared whole, which covers the computed segments as well as the column numbers.
 */
#include <gtest/gtest.h>

#include "OrgCore/Parser/Parser.h"
#include "OrgPresentation/Display/ShrunkColumns.h"

using namespace quivane;

namespace {

using Text = std::shared_ptr<const std::u16string>;

Text shared(std::u16string text) {
    return std::make_shared<const std::u16string>(std::move(text));
}

OrgTree parse(std::u16string_view text) {
    return OrgParser::parse(text, OrgSettings::defaults());
}

std::int64_t at(std::u16string_view text, std::u16string_view what) {
    const auto p = text.find(what);
    EXPECT_NE(p, std::u16string_view::npos) << "fixture lacks a piece";
    return static_cast<std::int64_t>(p);
}

// Drops the table offsets and the segments, for checks where just the column numbers matter.
std::vector<std::int64_t> shrunk(const ShrunkColumns& s) {
    std::vector<std::int64_t> all;
    for (const auto& [start, columns] : s.tables)
        for (const auto& [column, segs] : columns)
            all.push_back(column);
    return all;
}

// Columns count from 1, so the width cookies <3> and <4> sit in columns 2 and 4. The values below
// them are longer than those widths, which leaves a cut-off part to type into.
const std::u16string cookieTable = u"| a | <3> | b | <4> |\n| 1 | 22222 | 3 | 44444 |\n";

} // namespace

TEST(ShrunkColumns, Startup) {
    // "shrink" shrinks exactly the cookie columns of each table, once.
    const std::u16string text = u"#+STARTUP: Shrink\nIntro\n" + cookieTable +
                                u"#+BEGIN_SRC\n  | stray bar\n#+END_SRC\n\n| plain | table |\n\n" +
                                cookieTable;
    // The keyword is written with a capital here and still has to match.
    const auto s = ShrunkColumns::startup(parse(text));
    // The bar inside the source block is no table, and the plain table has no cookies, so two
    // entries remain.
    ASSERT_EQ(s.tables.size(), 2u);
    EXPECT_EQ(s.columns(at(text, u"| a |")), (std::vector<std::int64_t>{2, 4}));
    // The last occurrence is the second copy of the cookie table.
    EXPECT_EQ(s.columns(static_cast<std::int64_t>(text.rfind(u"| a |"))), (std::vector<std::int64_t>{2, 4}));
    // No cookies, or no word: nothing.
    EXPECT_TRUE(ShrunkColumns::startup(parse(u"#+STARTUP: shrink\n| a | b |\n")).isEmpty());
    // Cookies alone do nothing without the word in the startup line.
    EXPECT_TRUE(ShrunkColumns::startup(parse(u"#+STARTUP: overview\n" + cookieTable)).isEmpty());
    EXPECT_TRUE(ShrunkColumns::startup(parse(u"#+STARTUP: shrink\n")).isEmpty());
}

TEST(ShrunkColumns, ChangesForTheWidthCommands) {
    const auto text = shared(cookieTable + u"after\n");
    const TextRange table{0, static_cast<std::int64_t>(cookieTable.size())};
    ShrunkColumns s;
    // Asking for a change only describes it; the caller applies it with the setter, as the next
    // step does. Shrinking takes the cookie columns wherever the offset is in the table.
    EXPECT_EQ(s.change(u"org.table.shrink", 2, text),
              ShrunkColumns::Change(ShrunkColumns::Set{{2, 4}, table}));
    s.set({2, 4}, table, *text);
    EXPECT_EQ(s.columns(0), (std::vector<std::int64_t>{2, 4}));
    // Toggling the column at point: column 2 goes, column 3 joins.
    EXPECT_EQ(s.change(u"org.table.toggle-column-width", at(*text, u"22"), text),
              ShrunkColumns::Change(ShrunkColumns::Set{{4}, table}));
    // Column 2 is still in the result because the toggle before it was not applied.
    EXPECT_EQ(s.change(u"org.table.toggle-column-width", at(*text, u"| 3") + 2, text),
              ShrunkColumns::Change(ShrunkColumns::Set{{2, 3, 4}, table}));
    // Expanding removes the table's entry.
    const auto expand = s.change(u"org.table.expand", 1, text);
    EXPECT_EQ(expand, ShrunkColumns::Change(ShrunkColumns::Set{{}, table}));
    // Setting an empty list drops the table's entry instead of keeping an empty one.
    s.set(std::get<ShrunkColumns::Set>(expand).columns, table, *text);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.change(u"org.table.shrink", at(*text, u"after"), text),
              ShrunkColumns::Change(ShrunkColumns::NotInTable{}));

    // Columns named in the second list are removed if present and added if not, and the result is
    // in order: {1, 3} with {2} gives {1, 2, 3}.
    EXPECT_EQ(ShrunkColumns::toggled({1, 3}, {3}), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(ShrunkColumns::toggled({1, 3}, {2}), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(ShrunkColumns, AsksWhereNoColumnIs) {
    // A 41-unit line; behind its last bar no column is, so the command asks.
    const std::u16string line = u"| a | b |" + std::u16string(31, u' ') + u"\n";
    // Guards the fixture, since the range below is written out by hand: 9 units of cells, 31
    // blanks and the line feed.
    ASSERT_EQ(line.size(), 41u);
    const auto text = shared(line);
    ShrunkColumns s;
    s.set({1}, {0, 41}, *text);
    // The answer carries what a prompt needs: the table's range, the columns now shrunk and the
    // offset asked about.
    EXPECT_EQ(s.change(u"org.table.toggle-column-width", 20, text),
              ShrunkColumns::Change(ShrunkColumns::Ask{{0, 41}, {1}, 20}));
}

TEST(ShrunkColumns, EditsTypedOrMadeByCommands) {
    const std::u16string before = u"Top\n" + cookieTable;
    const auto start = at(before, u"| a");
    const TextRange table{start, static_cast<std::int64_t>(before.size())};
    ShrunkColumns base;
    base.set({2, 4}, table, before);

    // Typing into the cut-off part of a cell of column 2 expands that column only.
    const auto cell = at(before, u"22222") + 4;
    // An insertion before the last digit of 22222, in a column shrunk to width 3.
    const TextEdit typing{{cell, cell}, u"x"};
    const auto afterTyping = shared(typing.apply(before));
    auto typed = base;
    // The edit is applied to the text first and the mapping gets the result. It returns the ranges
    // to redraw in new offsets, so the table's end has moved by the one unit typed.
    EXPECT_EQ(typed.map(typing, afterTyping, false), (std::vector<TextRange>{{start, table.end + 1}}));
    EXPECT_EQ(shrunk(typed), (std::vector<std::int64_t>{4}));

    // The same edit made by a command keeps both columns, recomputed.
    auto commanded = base;
    // The last argument marks an edit made by a command, which must not open the cell.
    EXPECT_EQ(commanded.map(typing, afterTyping, true), (std::vector<TextRange>{{start, table.end + 1}}));
    auto fresh = ShrunkColumns{};
    fresh.set({2, 4}, {start, table.end + 1}, *afterTyping);
    EXPECT_EQ(commanded, fresh);

    // Typing above the table moves its key and segments; nothing to redraw.
    const TextEdit above{{0, 0}, u"New "};
    const auto afterAbove = shared(above.apply(before));
    auto moved = base;
    EXPECT_TRUE(moved.map(above, afterAbove, false).empty());
    auto expected = ShrunkColumns{};
    // The four units of "New " shift both ends of the table.
    expected.set({2, 4}, {start + 4, table.end + 4}, *afterAbove);
    EXPECT_EQ(moved, expected);

    // Deleting the whole table forgets it.
    const TextEdit removal{table, u""};
    // Each case works on its own copy, so the base state stays as it was set.
    auto gone = base;
    gone.map(removal, shared(removal.apply(before)), false);
    EXPECT_TRUE(gone.isEmpty());
}
