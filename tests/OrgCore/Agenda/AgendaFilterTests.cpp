/*
 * Checks how a typed agenda filter is parsed, described back and applied to items, and how an
 * item's line is split into its title, priority and progress. Parsing needs the known tags and
 * categories, because the same signed word can name either. The resulting terms sit in separate
 * lists for categories, tags, efforts and regular expressions, and `keeps` weighs an item against
 * them. Effort terms rest on the duration reader, which is checked by itself as well, as is the
 * short wording of ages.
 */
#include <gtest/gtest.h>

#include "OrgCore/Agenda/AgendaFilter.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

// "work" is in both sets on purpose, so that the choice between tag and category can be seen.
const std::set<std::u16string> knownTags{u"urgent", u"work"};
const std::set<std::u16string> knownCategories{u"work", u"home", u"inbox", u"my-cat"};

// Words the parser did not recognise are dropped here; a test that needs them calls `parse`
// itself.
AgendaFilter parsed(std::u16string_view text, const AgendaFilter& current = {}) {
    return current.parse(text, knownTags, knownCategories).filter;
}

// The path is filled in because lines without one pass every filter, which would make the
// expectations below meaningless.
AgendaItem item(std::u16string category, std::vector<std::u16string> tags = {},
                std::optional<std::u16string> effort = std::nullopt, std::u16string text = u"TODO Plan the trip") {
    AgendaItem i;
    i.path = u"/n/a.org";
    i.category = std::move(category);
    i.tags = std::move(tags);
    i.effort = std::move(effort);
    i.text = std::move(text);
    return i;
}

TEST(AgendaFilterTest, ParsingSortsWordsAndDescribesThemBack) {
    auto f = parsed(u"+work -urgent");
    // A word that is both a tag and a category is a tag.
    EXPECT_EQ(f.tags, (std::vector<std::u16string>{u"+work", u"-urgent"}));
    f = parsed(u"+home -urgent");
    EXPECT_EQ(f.categories, std::vector<std::u16string>{u"+home"});
    EXPECT_EQ(f.tags, std::vector<std::u16string>{u"-urgent"});
    // Terms are joined without blanks, the signs being enough to separate them.
    EXPECT_EQ(f.description(), u"+home-urgent");

    // "++" extends the current filter, anything else replaces it.
    EXPECT_EQ(parsed(u"++urgent", f).tags, (std::vector<std::u16string>{u"-urgent", u"+urgent"}));
    EXPECT_EQ(parsed(u"++urgent", f).categories, std::vector<std::u16string>{u"+home"});
    // "urgent" is a tag, yet the old category goes too: replacing clears the whole filter, not
    // just the list that receives the new term.
    EXPECT_TRUE(parsed(u"+urgent", f).categories.empty());

    // Quoted names keep their hyphen and are quoted again.
    f = parsed(u"\"my-cat\" <0:30 /plan/ -/meet");
    EXPECT_EQ(f.categories, std::vector<std::u16string>{u"+my-cat"});
    // A term typed without a sign is stored with "+".
    EXPECT_EQ(f.efforts, std::vector<std::u16string>{u"+<0:30"});
    // Patterns are stored without their slashes, and the last one may lack its closing slash; the
    // description below writes it back.
    EXPECT_EQ(f.regexps, (std::vector<std::u16string>{u"+plan", u"-meet"}));
    EXPECT_EQ(f.description(), u"+\"my-cat\"<0:30/plan/-/meet/");

    const auto r = AgendaFilter().parse(u"+foo -bar +foo +home +home <x +inbox", knownTags, knownCategories);
    // Unknown words are reported with their signs, in order and with repeats, unlike stored terms,
    // which are kept once.
    EXPECT_EQ(r.ignored, (std::vector<std::u16string>{u"+foo", u"-bar", u"+foo"}));
    // A term is stored once; an unreadable "<x" ends the parse quietly.
    EXPECT_EQ(r.filter.categories, std::vector<std::u16string>{u"+home"});
    EXPECT_TRUE(AgendaFilter().isEmpty());
    EXPECT_FALSE(r.filter.isEmpty());
}

TEST(AgendaFilterTest, KeepsByCategoryTagEffortAndRegexp) {
    const auto work = item(u"work", {u"urgent", u"office"}, u"0:20");
    const auto home = item(u"home", {}, u"1:30", u"Meeting the plumber");
    const auto other = item(u"errands", {u"Office"});
    // The flags say whether each of the three items above passes. Effort limits compare minutes,
    // so 0:20 is below 0:30 and equal to a bare 20. Slash patterns ignore case, so "/meet/" finds
    // "Meeting", and a pattern that does not compile keeps none of the items. With a single "+"
    // term, "-inbox" does not let "errands" through; compare the filter with two "+" terms further
    // down.
    struct Case {
        std::u16string filter;
        bool work, home, other;
    } cases[] = {
        {u"", true, true, true},
        {u"+home", false, true, false},
        {u"-home", true, false, true},
        {u"+home +inbox", false, true, false},
        {u"+work", false, false, false},       // "work" is a tag here, and no item carries it
        {u"+home -inbox", false, true, false},
        {u"+home +inbox -work", false, true, false},
        {u"-urgent", false, true, true},
        {u"<0:30", true, false, false},        // no effort: never below
        {u">1:00", false, true, true},         // no effort: always above
        {u"=20", true, false, false},
        {u"/meet/", false, true, false},
        {u"-/MEET", true, false, true},
        {u"/(/", false, false, false},
    };
    for (const auto& c : cases) {
        const auto f = parsed(c.filter);
        EXPECT_EQ(f.keeps(work), c.work) << utf16ToUtf8(c.filter);
        EXPECT_EQ(f.keeps(home), c.home) << utf16ToUtf8(c.filter);
        EXPECT_EQ(f.keeps(other), c.other) << utf16ToUtf8(c.filter);
    }
    // Two "+" terms: any satisfied term passes, so "-inbox" keeps other categories.
    AgendaFilter two;
    // The list is set directly because the parser would file "work" under tags.
    two.categories = {u"+work", u"+home", u"-inbox"};
    EXPECT_TRUE(two.keeps(item(u"garden")));
    // None of the three terms holds for "inbox": it is neither "work" nor "home", and the third
    // excludes it.
    EXPECT_FALSE(two.keeps(item(u"inbox")));
    // Brace tags are case-sensitive patterns; one that does not compile matches nothing.
    AgendaFilter braces;
    braces.tags = {u"+{^off}"};
    // The pattern finds "office" but not "Office" on the other item.
    EXPECT_TRUE(braces.keeps(work));
    EXPECT_FALSE(braces.keeps(other));
    // The pattern may match anywhere in a tag, so "ice" hits "office" and the minus drops that
    // item; an item with no tags stays.
    braces.tags = {u"-{ice}"};
    EXPECT_FALSE(braces.keeps(work));
    EXPECT_TRUE(braces.keeps(home));
    EXPECT_FALSE(AgendaFilter::hasTag(u"{[}", {u"["}));
    // An empty tag name asks for any tag.
    EXPECT_TRUE(AgendaFilter::hasTag(u"", {u"x"}));
    EXPECT_FALSE(AgendaFilter::hasTag(u"", {}));
    // Grid and current-time lines have no path and always stay.
    AgendaItem grid;
    grid.kind = AgendaItem::Kind::timeGrid;
    // Each of the three terms would turn away an ordinary item that lacks the category, effort and
    // text asked for.
    EXPECT_TRUE(parsed(u"+home <0:01 /zzz/").keeps(grid));
}

TEST(AgendaFilterTest, DurationMinutes) {
    struct Case {
        std::u16string text;
        // Three clock parts are hours, minutes and seconds, so 1:30:30 is 90.5. Units add up, "m"
        // is a month of 30 days (43200 minutes) and "min" a minute, and a year is 365.25 days.
        // Text that a number parser might take as infinite or not a number has no value.
        std::optional<double> minutes;
    } cases[] = {
        {u"1:30", 90},    {u"1:30:30", 90.5}, {u"45", 45},   {u" 45 ", 45}, {u"1.5h", 90},
        {u"2d", 2880},    {u"1h 30min", 90},  {u"1m", 43200}, {u"1y", 525960}, {u"soon", std::nullopt},
        {u"inf", std::nullopt}, {u"nan", std::nullopt}, {u"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(AgendaFilter::durationMinutes(c.text), c.minutes) << utf16ToUtf8(c.text);
    // Limit and effort are both 0 here, so "<" must also accept equal values.
    EXPECT_TRUE(AgendaFilter::compareEffort(u"+<x", u"0"));  // an unreadable duration is 0
    // An unreadable effort is not taken as 0, unlike the limit, or this would pass as well.
    EXPECT_FALSE(AgendaFilter::compareEffort(u"+<x", u"soon"));
}

TEST(AgendaItemText, TitlePriorityProgressAndAge) {
    struct Case {
        std::u16string text;
        std::optional<std::u16string> todo;
        // Links give their description or else their target, runs of blanks shrink to one, and
        // timestamps go unless nothing else would be left. A priority counts only at the start,
        // after any keyword.
        std::u16string title;
        std::optional<std::u16string> priority;
        // The first cookie gives the progress, even when it holds no numbers.
        std::optional<std::u16string> progress;
    } cases[] = {
        {u"TODO [#A] Call Bob [1/3] <2024-01-10 Wed 10:00>", u"TODO", u"Call Bob", u"A", u"1/3"},
        {u"TODOLIST review", u"TODO", u"TODOLIST review", std::nullopt, std::nullopt},
        {u"TODO", u"TODO", u"TODO", std::nullopt, std::nullopt},
        {u"Call [#B] later", std::nullopt, u"Call [#B] later", std::nullopt, std::nullopt},
        {u"[#12]\tSee [[https://example.org][the  site]] and [[file:x.org]]", std::nullopt,
         u"See the site and file:x.org", u"12", std::nullopt},
        {u"  <2024-01-10 Wed>--<2024-01-12 Fri>  ", std::nullopt, u"<2024-01-10 Wed>--<2024-01-12 Fri>", std::nullopt,
         std::nullopt},
        {u"Sums [%] and [/] [2024-01-01 Mon] <%%(diary-float 1 1 1)>", std::nullopt, u"Sums and", std::nullopt, u"%"},
        {u"Rest [/]", std::nullopt, u"Rest", std::nullopt, u"/"},
        {u"DONE Pay \t  the\trent  ", u"DONE", u"Pay the rent", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        AgendaItem i;
        i.text = c.text;
        i.todo = c.todo;
        EXPECT_EQ(i.title(), c.title) << utf16ToUtf8(c.text);
        EXPECT_EQ(i.priorityLetter(), c.priority) << utf16ToUtf8(c.text);
        EXPECT_EQ(i.progress(), c.progress) << utf16ToUtf8(c.text);
    }
    // Days run to 13, weeks to 59 and months to 364. 60 days read as 2 months while 364 stay at
    // 11, so 12 months never appear: 1094 is 2 years and 364 days, hence "2y 11mo". Negative ages
    // lose their sign, and the smallest 64-bit value is listed because its magnitude does not fit
    // the signed type.
    const std::pair<std::int64_t, std::u16string> ages[] = {
        {0, u"0d"},    {13, u"13d"},  {14, u"2w"},       {59, u"8w"},       {60, u"2mo"},  {364, u"11mo"},
        {365, u"1y"},  {400, u"1y 1mo"}, {730, u"2y"},   {1094, u"2y 11mo"}, {-20, u"2w"},
        {std::numeric_limits<std::int64_t>::min(), u"25269512429739111y 9mo"},
    };
    for (const auto& [days, text] : ages) EXPECT_EQ(AgendaAge::compact(days), text) << days;
}

} // namespace
} // namespace quivane
