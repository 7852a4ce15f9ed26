/*
 * Checks two agenda views over parsed notes, the list of tasks by keyword and the tag match, along
 * with the rules that leave dated tasks out. Dates are judged from one fixed day, handed in as a
 * day number or as an instant, so the results do not depend on the clock. Lists are compared as
 * joined item texts, in order. Options carry over from one check to the next within a test unless
 * they are reset.
 */
#include <gtest/gtest.h>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

#include <chrono>

namespace quivane {
namespace {

using Ignore = AgendaOptions::TodoIgnore;

// The stamps in IgnoreRules are chosen by their distance from this day, so changing it changes
// which entries count as past, near or far.
const std::int64_t today = Days::absolute(2024, 3, 15);

AgendaSource source(std::u16string text, std::u16string path = u"/n/work.org") {
    return AgendaSource(std::move(path), testing::fixtureText(text), OrgSettings::defaults());
}

// Joins the item text, which still holds the keyword and priority cookie. The tag tests further
// down use this helper too.
std::u16string titles(const std::vector<AgendaItem>& items) {
    std::u16string out;
    for (const auto& i : items) out += i.text + u"|";
    return out;
}

TEST(AgendaTodoList, KeywordsSortingAndFields) {
    const std::vector<AgendaSource> sources{
        source(u"#+TODO: TODO WAITING | DONE\n* TODO [#B] Plain\n* WAITING Wait\n* DONE Finished\n* Note\n"
               u"* TODO [#A] Call at 14:30\nSCHEDULED: <2024-03-20 Wed>\n* COMMENT TODO Hidden\n")};
    AgendaOptions o;
    // With no keywords given, the open ones are listed: the DONE entry, the plain note and the
    // COMMENT entry drop out. The [#A] task comes first although it is last of the three in the
    // file.
    auto items = Agenda::todoList(sources, std::nullopt, o, today);
    EXPECT_EQ(titles(items), u"TODO [#A] Call at 14:30|TODO [#B] Plain|WAITING Wait|");
    // The "todo" format shows no time, so the time stays in the text.
    EXPECT_EQ(items[0].timeOfDay, 1430);
    EXPECT_EQ(items[0].urgency, items[0].priority + 1);
    EXPECT_EQ(items[0].kind, AgendaItem::Kind::todo);
    EXPECT_EQ(items[0].markerOffset, items[0].headingOffset);
    EXPECT_EQ(items[0].tsType, u"todo");
    EXPECT_EQ(titles(Agenda::todoList(sources, u"WAITING|DONE", o, today)), u"WAITING Wait|DONE Finished|");
    EXPECT_EQ(titles(Agenda::todoList(sources, u"TODO| WAITING", o, today)), u"TODO [#A] Call at 14:30|TODO [#B] Plain|");
    EXPECT_EQ(titles(Agenda::todoList(sources, u"|", o, today)), u"");

    // Sorting by schedule makes the list look up scheduled dates. The type then changes for
    // entries without a SCHEDULED stamp as well, and their date stays unset.
    o.sortingStrategy[u"todo"] = {u"scheduled-up"};
    items = Agenda::todoList(sources, std::nullopt, o, today);
    EXPECT_EQ(items[0].tsType, u"todo scheduled");
    EXPECT_EQ(items[0].tsDate, Days::absolute(2024, 3, 20));
    EXPECT_EQ(items[1].tsType, u"todo scheduled");
    EXPECT_EQ(items[1].tsDate, std::nullopt);

    o = AgendaOptions();
    o.skip = std::get<AgendaSkip>(AgendaSkip::parse(u"regexp \"Plain\"", true));
    EXPECT_EQ(titles(Agenda::todoList(sources, std::nullopt, o, today)), u"TODO [#A] Call at 14:30|WAITING Wait|");
}

TEST(AgendaTodoList, IgnoreRules) {
    // Parsed once for all the settings below. Distances from the fixed day are in the names or
    // easy to count: Soon is due in 10 days, Far in 20 and Cookie in 5.
    const auto s = source(u"* TODO Tomorrow\nSCHEDULED: <2024-03-16 Sat>\n* TODO Today\nSCHEDULED: <2024-03-15 Fri>\n"
                          u"* TODO Ahead3\nSCHEDULED: <2024-03-18 Mon>\n* TODO Ago2\nSCHEDULED: <2024-03-13 Wed>\n"
                          u"* TODO Inactive\n[2024-03-15 Fri]\n* TODO Soon\nDEADLINE: <2024-03-25 Mon>\n"
                          u"* TODO Far\nDEADLINE: <2024-04-04 Thu>\n* TODO Cookie\nDEADLINE: <2024-03-20 Wed -3d>\n"
                          u"* TODO Both\nDEADLINE: <2024-03-16 Sat> SCHEDULED: <2024-03-15 Fri>\n"
                          u"* TODO Body <2024-03-01 Fri>\n* TODO Undated\nSCHEDULED: <soon>\n** TODO Child\n<2024-03-30 Sat>\n");
    // Asks the rule about each heading directly, so neither sorting nor keyword selection can hide
    // a wrong answer.
    auto ignoredTitles = [&](AgendaOptions o) {
        std::u16string out;
        for (size_t i = 0; i < s.headings.size(); ++i)
            if (Agenda::ignoresTodo(s, std::int64_t(i), o, today)) out += s.headings[i].title + u"|";
        return out;
    };
    EXPECT_EQ(ignoredTitles(AgendaOptions()), u"");
    AgendaOptions o;
    // An inactive stamp and the unreadable <soon> do not count as dates, and Undated does not take
    // on the date of the child below it.
    o.todoIgnoreWithDate = true;
    EXPECT_EQ(ignoredTitles(o), u"Tomorrow|Today|Ahead3|Ago2|Soon|Far|Cookie|Both|Body <2024-03-01 Fri>|Child|");
    o = AgendaOptions();
    o.todoIgnoreScheduled = {Ignore::Kind::future, 0};
    EXPECT_EQ(ignoredTitles(o), u"Tomorrow|Ahead3|");
    // Today counts as past here, and so does a SCHEDULED stamp without a readable date.
    o.todoIgnoreScheduled = {Ignore::Kind::past, 0};
    EXPECT_EQ(ignoredTitles(o), u"Today|Ago2|Both|Undated|");
    // Ahead3 lies exactly 3 days ahead and is ignored, while Tomorrow, 1 day ahead, is kept.
    o.todoIgnoreScheduled = {Ignore::Kind::days, 3};
    EXPECT_EQ(ignoredTitles(o), u"Ahead3|");
    // A negative count looks back: Ago2 reaches -2, while Today and Both stand at 0. Undated,
    // though past above, is kept.
    o.todoIgnoreScheduled = {Ignore::Kind::days, -2};
    EXPECT_EQ(ignoredTitles(o), u"Ago2|");
    o = AgendaOptions();
    // The default warning period takes in Soon at 10 days but not Far at 20. Cookie's own -3d
    // replaces it, so 5 days away is already far.
    o.todoIgnoreDeadlines = {Ignore::Kind::near, 0};
    EXPECT_EQ(ignoredTitles(o), u"Soon|Both|");
    o.todoIgnoreDeadlines = {Ignore::Kind::far, 0};
    EXPECT_EQ(ignoredTitles(o), u"Far|Cookie|");
    // The deadline written before the SCHEDULED stamp is not seen once the
    // scheduled setting has moved the search past it.
    o.todoIgnoreScheduled = {Ignore::Kind::days, 100};
    // No entry is scheduled 100 days ahead, so the scheduled setting ignores nothing by itself.
    o.todoIgnoreDeadlines = {Ignore::Kind::all, 0};
    EXPECT_EQ(ignoredTitles(o), u"Soon|Far|Cookie|");
    o = AgendaOptions();
    // SCHEDULED and DEADLINE stamps do not count for this setting, nor does the inactive stamp.
    o.todoIgnoreTimestamp = {Ignore::Kind::all, 0};
    EXPECT_EQ(ignoredTitles(o), u"Body <2024-03-01 Fri>|Child|");
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

TEST(AgendaTagsMatch, SelectionAndFields) {
    const std::vector<AgendaSource> sources{
        source(u"#+TODO: TODO NEXT | DONE\n#+FILETAGS: :work:\n* TODO Open\n* NEXT Next :home:\n:PROPERTIES:\n:EFFORT: 0:30\n:END:\n"
               u"* DONE Closed\n* Plain 10:00\n"),
        source(u"* TODO Elsewhere :work:\n")};
    // Midnight at the start of 2024-03-15, read with the UTC calendar so that the machine's time
    // zone plays no part.
    const auto now = Instant(std::chrono::sys_days(std::chrono::year(2024) / 3 / 15).time_since_epoch());
    const auto& utc = CalendarContext::utc();
    AgendaOptions o;
    // The file tag gives "work" to all four headings of the first source, with or without a
    // keyword; Elsewhere carries the tag itself.
    auto items = Agenda::tagsMatch(sources, u"+work", false, now, utc, o);
    EXPECT_EQ(titles(items), u"TODO Open|NEXT Next|DONE Closed|Plain 10:00|TODO Elsewhere|");
    EXPECT_EQ(items[0].kind, AgendaItem::Kind::tagsMatch);
    EXPECT_EQ(items[0].tsType, u"tagsmatch");
    EXPECT_TRUE(items[0].line.ends_with(u"TODO Open :work::"));
    EXPECT_EQ(items[1].todoRank, -2);
    // Unlike the text search, the tag match turns "0:30" into minutes, but it takes no time from
    // "10:00" in a heading.
    EXPECT_EQ(items[1].effortMinutes, 30.0);
    EXPECT_EQ(items[2].effort, std::nullopt);
    EXPECT_EQ(items[3].timeOfDay, std::nullopt);
    // The "/!" ending keeps entries with an open keyword, which drops Closed and Plain.
    EXPECT_EQ(titles(Agenda::tagsMatch(sources, u"+work/!", false, now, utc, o)), u"TODO Open|NEXT Next|TODO Elsewhere|");
    EXPECT_EQ(titles(Agenda::tagsMatch(sources, u"home", false, now, utc, o)), u"NEXT Next|");

    o.skip = std::get<AgendaSkip>(AgendaSkip::parse(u"regexp \"open\"", false)); // case folding on
    EXPECT_EQ(titles(Agenda::tagsMatch(sources, u"+work/!", false, now, utc, o)), u"NEXT Next|TODO Elsewhere|");
    // The skip set above is still in the options, yet Open is listed again: a function passed in
    // takes the place of that skip.
    auto exclude = [](const AgendaSource& s, std::int64_t i) { return s.headings[size_t(i)].title == u"Next"; };
    EXPECT_EQ(titles(Agenda::tagsMatch(sources, u"+work/!", false, now, utc, o, exclude)), u"TODO Open|TODO Elsewhere|");
    EXPECT_TRUE(Agenda::tagsMatch({}, u"+work", false, now, utc, o).empty());
}

} // namespace
} // namespace quivane
