#include <gtest/gtest.h>

#include <chrono>

#include "OrgCore/Agenda/AgendaSearch.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

using Heading = TagsMatcher::Heading;

Instant noon() {
    using namespace std::chrono;
    return Instant(sys_days(year(2024) / 3 / 5).time_since_epoch() + hours(12));
}

const CalendarContext& utc() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const CalendarContext c = CalendarContext::utc();
    return c;
}

// Makes a level 2 heading whose tags are entered twice, as local tags and in the full list with
// the flag false. PropertyComparisons adds a tag with the flag true that is not local.
Heading heading(std::vector<std::u16string> tags, std::optional<std::u16string> todo = std::nullopt) {
    Heading h;
    h.level = 2;
    h.title = u"Write report";
    for (const auto& t : tags) {
        h.localTags.push_back(t);
        h.tags.emplace_back(t, false);
    }
    h.todo = std::move(todo);
    h.isDone = h.todo == u"DONE";
    h.category = u"notes";
    return h;
}

bool matches(std::u16string_view match, const Heading& h, bool todoOnly = false) {
    // The path and the priority given here are what FILE and PRIORITY conditions compare against,
    // for a heading that sets no priority of its own.
    return TagsMatcher(match, todoOnly).matches(h, {u"/tmp/notes.org", u"B"}, noon(), utc());
}

TEST(TagsMatcherTest, TagExpressions) {
    const auto workOnly = heading({u"work"});
    const auto workHome = heading({u"work", u"home"});
    const auto none = heading({});
    struct Case {
        std::u16string match;
        bool workOnly, workHome, none;
    } cases[] = {
        {u"", true, true, true},
        {u"   ", true, true, true},
        {u"work", true, true, false},
        {u"+work-home", true, false, false},
        {u"work-home|urgent", true, false, false},
        {u"work -home", true, true, false}, // the space ends the alternative
        {u" +work", true, true, true},      // an alternative without terms holds
        {u"work | home", true, true, true},
        {u"a||b", true, true, true},
        {u"+work+home", false, true, false},
        {u"work&home", false, true, false},
        {u"{^wo}", true, true, false},
        {u"-{^ho}", true, false, true},
        {u"{[}", false, false, false}, // a pattern that does not compile finds nothing
        {u"Work", false, false, false},
    };
    // Plain tags are compared with case, so "Work" misses "work". In "work | home" the second
    // alternative starts with a blank, which leaves it without terms, and so it holds even for a
    // heading without tags.
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.match));
        EXPECT_EQ(matches(c.match, workOnly), c.workOnly);
        EXPECT_EQ(matches(c.match, workHome), c.workHome);
        EXPECT_EQ(matches(c.match, none), c.none);
    }
}

TEST(TagsMatcherTest, SplittingAlternatives) {
    // An empty piece at either end is dropped, but one in the middle stays and later matches
    // everything. A lone bar leaves a single empty piece.
    EXPECT_EQ(TagsMatcher::split(u"a|"), std::vector<std::u16string>{u"a"});
    EXPECT_EQ(TagsMatcher::split(u"|a"), std::vector<std::u16string>{u"a"});
    EXPECT_EQ(TagsMatcher::split(u"a||b"), (std::vector<std::u16string>{u"a", u"", u"b"}));
    EXPECT_EQ(TagsMatcher::split(u"|"), std::vector<std::u16string>{u""});
    // A backslash before the bar keeps a regexp alternative together.
    TagsMatcher m(u"ITEM={a\\|b}");
    // These assertions end the test before the indexing below could reach into an empty list.
    ASSERT_TRUE(m.tags);
    ASSERT_EQ(m.tags->size(), 1u);
    ASSERT_EQ((*m.tags)[0].size(), 1u);
    EXPECT_EQ((*m.tags)[0][0].value.text, u"a\\|b");
}

TEST(TagsMatcherTest, TodoPart) {
    TagsMatcher quoted(u"P=\"a/b\"");
    EXPECT_FALSE(quoted.todo);
    TagsMatcher braced(u"PROP={a/b}");
    ASSERT_TRUE(braced.todo);
    EXPECT_EQ((*braced.todo)[0][0].keyword, u"b");

    TagsMatcher bang(u"work/!");
    EXPECT_TRUE(bang.todoOnly);
    EXPECT_FALSE(bang.todo);
    TagsMatcher bangTodo(u"work/!TODO");
    EXPECT_TRUE(bangTodo.todoOnly);
    ASSERT_TRUE(bangTodo.todo);
    EXPECT_EQ((*bangTodo.todo)[0][0].keyword, u"TODO");
    EXPECT_FALSE(TagsMatcher(u"work/ ").todo);

    const auto todoWork = heading({u"work"}, u"TODO");
    const auto doneWork = heading({u"work"}, u"DONE");
    const auto plain = heading({u"work"});
    EXPECT_TRUE(matches(u"work/TODO|NEXT", todoWork));
    EXPECT_FALSE(matches(u"work/TODO|NEXT", doneWork));
    EXPECT_TRUE(matches(u"/-DONE", todoWork));
    // A heading without a keyword satisfies a negated one, since it is not DONE.
    EXPECT_TRUE(matches(u"/-DONE", plain));
    EXPECT_FALSE(matches(u"/-DONE", doneWork));
    EXPECT_TRUE(matches(u"/{^t}", todoWork));
    EXPECT_FALSE(matches(u"work/!", doneWork));
    EXPECT_FALSE(matches(u"work/!", plain));
    EXPECT_FALSE(matches(u"work", doneWork, true));
}

TEST(TagsMatcherTest, PropertyComparisons) {
    auto h = heading({u"work"}, u"TODO");
    h.matchProperties[u"EFFORT"] = u"1:00";
    h.matchProperties[u"SIZE"] = u"12";
    h.matchProperties[u"COLOR"] = u"Dark Red";
    h.localTags = {u"work"};
    h.tags.emplace_back(u"proj", true);
    h.planning[u"DEADLINE"] = u"<2024-03-04 Mon>";
    h.planning[u"SCHEDULED"] = u"<2024-03-04 Mon>";
    const auto plain = heading({});
    struct Case {
        std::u16string match;
        bool h, plain;
    } cases[] = {
        {u"level>1", true, true},
        {u"LEVEL=<3", false, false}, // no =< operator: the tag LEVEL
        {u"SIZE>9", true, false},
        {u"SIZE<=12.0", true, true},  // missing counts as 0
        {u"SIZE<>12", false, true},
        {u"COLOR=\"Dark Red\"", true, false},
        {u"COLOR={red}", true, false},
        {u"COLOR/={red}", false, false}, // the slash starts a TODO part: the tag COLOR
        {u"TODO=\"\"", false, true},
        {u"TODO=*\"\"", false, false},
        {u"TODO=\"TODO\"", true, false},
        {u"ITEM={report}", true, true},
        {u"PRIORITY=\"B\"", true, true},
        {u"CATEGORY=\"notes\"", true, true},
        {u"FILE={notes}", true, true},
        {u"TAGS=\":work:\"", true, false},
        {u"ALLTAGS=\":work:proj:\"", true, false},
        {u"DEADLINE<\"<today>\"", true, false},
        {u"DEADLINE>\"[today]\"", false, false},
        {u"DEADLINE<\"[2024-03-05]\"", true, false},
        {u"SCHEDULED=\"<yesterday>\"", false, false}, // compared as text
        {u"EFFORT>\"0:30\"", true, false},            // strings, not durations
        {u"sc\\:x=\"1\"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.match));
        EXPECT_EQ(matches(c.match, h), c.h);
        EXPECT_EQ(matches(c.match, plain), c.plain);
    }
    // Backslashes before special characters are dropped from the name, which is then stored in
    // upper case.
    TagsMatcher escaped(u"sc\\:x=\"1\"");
    EXPECT_EQ((*escaped.tags)[0][0].name, u"SC:X");
}

TEST(TagsMatcherTest, TimeHelpers) {
    const auto zurich = *CalendarContext::inZone(u"Europe/Zurich");
    // 2024-03-05 09:30 in Zurich is 08:30 UTC.
    EXPECT_EQ(TagsMatcher::seconds(u"<2024-03-05 Tue 9:30>", noon(), zurich), 1709627400.0);
    // Without a time the date means local midnight, which is 23:00 UTC of the day before, one hour
    // less than t0 below.
    EXPECT_EQ(TagsMatcher::seconds(u"<2024-03-05 Tue>", noon(), zurich), 1709593200.0);
    EXPECT_EQ(TagsMatcher::seconds(u"no date", noon(), zurich), 0.0);
    const double now = 1709640000; // 2024-03-05 12:00 UTC
    const double t0 = 1709596800;  // its midnight
    EXPECT_EQ(TagsMatcher::matcherTime(u"<now>", noon(), utc()), now);
    EXPECT_EQ(TagsMatcher::matcherTime(u"<today>", noon(), utc()), t0);
    EXPECT_EQ(TagsMatcher::matcherTime(u"<tomorrow>", noon(), utc()), t0 + 86400);
    EXPECT_EQ(TagsMatcher::matcherTime(u"<yesterday>", noon(), utc()), t0 - 86400);
    // Months have a fixed length of 31 days, giving 62 where the calendar has 60 back to 5
    // January. Day, month and year offsets start from midnight, hours from the current instant.
    EXPECT_EQ(TagsMatcher::matcherTime(u"<-2m>", noon(), utc()), t0 - 62 * 86400);
    EXPECT_EQ(TagsMatcher::matcherTime(u"<+3h>", noon(), utc()), now + 3 * 3600);
    // A year counts 365.25 days, so the result falls at 06:00 and not at midnight.
    EXPECT_EQ(TagsMatcher::matcherTime(u"<+1y>", noon(), utc()), t0 + 365.25 * 86400);
    // Reads the longest number at the start, after blanks and with an exponent, and ignores what
    // follows. Text without a number gives 0.
    EXPECT_EQ(TagsMatcher::number(u"  -1.5e2x"), -150.0);
    EXPECT_EQ(TagsMatcher::number(u"+.5"), 0.5);
    EXPECT_EQ(TagsMatcher::number(u"x1"), 0.0);
}

} // namespace
} // namespace quivane
