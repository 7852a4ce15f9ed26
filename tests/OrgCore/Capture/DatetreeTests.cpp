/*
 * Checks that a date's headings are found or created in the right place in an outline, with the
 * right titles, blank lines and offset. The local findCreate makes a new buffer for each call and
 * returns the text after the change together with the offset, so cases can't affect one another.
 * The local titles looks only at the names of the levels and needs no buffer. Offsets count UTF-16
 * units from the start of the resulting text.
 */
#include <gtest/gtest.h>

#include "OrgCore/Capture/Datetree.h"
#include "OrgCore/Parser/Settings.h"
#include "tests/OrgCore/Capture/CaptureTesting.h"

using namespace quivane;
using namespace quivane::CaptureTesting;
using TreeType = CaptureTemplate::TreeType;
using Group = TreeType::Group;

namespace {

// The buffer's text after the call, and the offset where the deepest heading of the date starts.
struct Tree {
    std::string text;
    std::int64_t at = 0;
};

// The parent is the offset of a heading in the file; without one the tree is looked for at the top
// level.
Tree findCreate(std::u16string_view file, TreeType tree, Days::Date date,
                std::optional<std::int64_t> parent = {}) {
    EmacsBuffer b(std::u16string(file), 0, OrgSettings::defaults());
    const auto at = Datetree::findCreate(b, parent, tree, date);
    // Markers made during the search must be released again, whether or not headings were
    // inserted; this check covers each test that uses the helper.
    EXPECT_EQ(b.markerCount(), 0u);
    return {utf8(b.text()), at};
}

std::vector<std::string> titles(TreeType tree, Days::Date date) {
    std::vector<std::string> out;
    // Levels come from the outermost to the innermost, which the expected lists rely on.
    for (const auto& l : Datetree::levels(tree, date))
        out.push_back(utf8(l.title));
    return out;
}

} // namespace

TEST(Datetree, EmptyFile) {
    const auto t = findCreate(u"", TreeType::day(), {2024, 5, 6});
    EXPECT_EQ(t.text, "\n* 2024\n** 2024-05 May\n*** 2024-05-06 Monday\n");
    // The day starts after the blank line (1), "* 2024" with its line end (7) and the month's line
    // (15): 1 + 7 + 15 = 23.
    EXPECT_EQ(t.at, 23);
}

TEST(Datetree, DaysAndMonthsInDateOrder) {
    const std::u16string_view file =
        u"* 2024\n** 2024-04 April\n** 2024-05 May\n*** 2024-05-01 Wednesday\n*** 2024-05-09 Thursday\n"
        u"** 2024-06 June\n";
    // A new day goes before the first later sibling, here between the 1st and the 9th.
    const auto between = findCreate(file, TreeType::day(), {2024, 5, 6});
    EXPECT_EQ(between.text,
              "* 2024\n** 2024-04 April\n** 2024-05 May\n*** 2024-05-01 Wednesday\n*** 2024-05-06 Monday\n"
              "*** 2024-05-09 Thursday\n** 2024-06 June\n");
    // With no later day in May, the heading goes to the end of the month's subtree, and a blank
    // line then separates it from June.
    const auto last = findCreate(file, TreeType::day(), {2024, 5, 20});
    EXPECT_EQ(last.text,
              "* 2024\n** 2024-04 April\n** 2024-05 May\n*** 2024-05-01 Wednesday\n*** 2024-05-09 Thursday\n"
              "*** 2024-05-20 Monday\n\n** 2024-06 June\n");
    // An existing day is reused and the text stays as it was. Its offset is the sum of the four
    // lines before it: 7 + 17 + 15 + 25 = 64.
    const auto same = findCreate(file, TreeType::day(), {2024, 5, 9});
    EXPECT_EQ(same.text, utf8(file));
    EXPECT_EQ(same.at, 64);
    const std::u16string_view months = u"* 2024\n** 2024-04 April\n** 2024-06 June\n";
    EXPECT_EQ(findCreate(months, TreeType::month(), {2024, 5, 6}).text,
              "* 2024\n** 2024-04 April\n** 2024-05 May\n** 2024-06 June\n");
    // A heading placed before the very first one gets a blank line above it, as in an empty file.
    EXPECT_EQ(findCreate(u"* 2024\n* 2025\n", TreeType({Group::year}), {2023, 1, 1}).text,
              "\n* 2023\n* 2024\n* 2025\n");
}

TEST(Datetree, BlankLinesFollowTheTree) {
    // Headings separated by blank lines give the new one a blank line before it.
    EXPECT_EQ(
        findCreate(u"* 2024\n\n** 2024-04 April\n\n** 2024-06 June\n", TreeType::month(), {2024, 5, 6}).text,
        "* 2024\n\n** 2024-04 April\n\n** 2024-05 May\n** 2024-06 June\n");
    // The same insertion at the end, once among headings with blank lines and once without: only
    // the first gets a blank line.
    EXPECT_EQ(findCreate(u"* 2023\n\n* 2024\n", TreeType({Group::year}), {2025, 1, 1}).text,
              "* 2023\n\n* 2024\n\n* 2025\n");
    EXPECT_EQ(findCreate(u"* 2023\n* 2024\n", TreeType({Group::year}), {2025, 1, 1}).text,
              "* 2023\n* 2024\n* 2025\n");
}

TEST(Datetree, IsoWeeksAndQuarters) {
    // An ISO week belongs to the year that holds its Thursday. For 30 December 2024 that is 2
    // January 2025, so year, month and week all say 2025, while the day keeps its own date.
    EXPECT_EQ(titles(TreeType({Group::year, Group::month, Group::week, Group::day}), {2024, 12, 30}),
              (std::vector<std::string>{"2025", "2025-01 January", "2025-W01", "2024-12-30 Monday"}));
    const TreeType quarterly({Group::year, Group::quarter, Group::week});
    EXPECT_EQ(titles(quarterly, {2024, 4, 1}), (std::vector<std::string>{"2024", "2024-Q2", "2024-W14"}));
    // Week 40 starts on 30 September, still in the third quarter, but its Thursday is 3 October,
    // so the quarter above it is Q4.
    EXPECT_EQ(titles(quarterly, {2024, 10, 1}), (std::vector<std::string>{"2024", "2024-Q4", "2024-W40"}));
    // A year can have 53 weeks; 31 December 2020 is itself a Thursday and stays in 2020.
    EXPECT_EQ(titles(quarterly, {2020, 12, 31}), (std::vector<std::string>{"2020", "2020-Q4", "2020-W53"}));
    EXPECT_EQ(titles(TreeType({Group::year, Group::quarter, Group::month}), {2024, 5, 6}),
              (std::vector<std::string>{"2024", "2024-Q2", "2024-05 May"}));
}

TEST(Datetree, WhichHeadingsCount) {
    // A month written without its name is not recognised.
    EXPECT_EQ(findCreate(u"* 2024\n** 2024-05\n", TreeType::month(), {2024, 5, 6}).text,
              "* 2024\n** 2024-05\n** 2024-05 May\n");
    // The key is the first match anywhere in the title; keywords and tags are no part of it.
    EXPECT_EQ(findCreate(u"* Projects 2024\n", TreeType({Group::year}), {2024, 5, 6}).at, 0);
    // The keyword before the date and the tag after it don't keep the day from being recognised,
    // so nothing is inserted.
    const std::u16string_view todo = u"* 2024\n** 2024-05 May\n*** TODO 2024-05-06 Monday :tag:\n";
    EXPECT_EQ(findCreate(todo, TreeType::day(), {2024, 5, 6}).text, utf8(todo));
    // Under a parent only its own subtree is searched.
    const auto under = findCreate(u"* 2024\n* Parent\n", TreeType({Group::year}), {2024, 5, 6}, 7);
    EXPECT_EQ(under.text, "* 2024\n* Parent\n** 2024\n");
    // The new heading is one level below the parent and starts after "* 2024" (7) and "* Parent"
    // (9). The 2024 at the top level isn't reused.
    EXPECT_EQ(under.at, 16);
}

TEST(Datetree, RawTitles) {
    EmacsBuffer b(std::u16string(u"** TODO [#A] Call Bob :x:y:\n* \nplain\n"), 0, OrgSettings::defaults());
    // Keyword, priority and tags are all stripped from the title.
    EXPECT_EQ(utf8(Datetree::rawTitle(b, 0)), "Call Bob");
    // The first line is 28 units long, so this is the start of the heading without a title, which
    // gives an empty string.
    EXPECT_EQ(utf8(Datetree::rawTitle(b, 28)), "");
}
