/*
 * Drives the agenda's read-only views through small Org texts: the consistency graph of habits,
 * reminders, stuck projects and the board. Most tests follow one path: source() turns a text into
 * an AgendaSource, a view function takes the sources with a fixed moment and a calendar, and the
 * result is compared field by field. The habit tests skip the text and fill a Habit by hand, with
 * days written as offsets from a fixed day t. No test reads the system clock, so the results don't
 * depend on when or in which time zone they run.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/Board.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Agenda/Reminders.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

namespace quivane {
namespace {

using Face = Habit::Face;

// The default path matters to the expectations: its file name gives the category "work" that
// reminder bodies and board rows show, and the path itself is part of reminder and board
// identifiers.
AgendaSource source(std::u16string text, std::u16string path = u"/n/work.org") {
    return AgendaSource(std::move(path), testing::fixtureText(text), OrgSettings::defaults());
}

// Each cell as its glyph and face.
std::vector<std::pair<char16_t, Face>> cells(const Habit& h, std::int64_t today, std::int64_t preceding,
                                             std::int64_t following) {
    // The day of a cell is checked here rather than returned, so the expected lists below need
    // only glyph and face. The window starts at today - preceding and has one cell per day without
    // gaps.
    std::vector<std::pair<char16_t, Face>> out;
    const auto graph = h.graph(today, preceding, following);
    for (size_t k = 0; k < graph.size(); ++k) {
        EXPECT_EQ(graph[k].day, today - preceding + std::int64_t(k));
        out.emplace_back(graph[k].glyph, graph[k].face);
    }
    return out;
}

// Completions are passed newest first, as in {x + 3, x}. The interval is the longer bound of a
// repeater with two periods; without it the habit has no deadline of its own.
Habit habit(std::int64_t scheduled, std::int64_t repeat, std::u16string type, std::vector<std::int64_t> done,
            std::optional<std::int64_t> interval = std::nullopt) {
    Habit h;
    h.scheduled = scheduled;
    h.scheduledRepeat = repeat;
    h.repeatType = std::move(type);
    h.doneDates = std::move(done);
    if (interval) {
        h.deadlineRepeatDays = interval;
        // The deadline lies as many days after the scheduled day as the interval exceeds the
        // repeat. Scheduled on t + 1 with repeat 2 and interval 4, it is t + 1 + 4 - 2 = t + 3.
        h.deadlineDay = scheduled + *interval - repeat;
    }
    return h;
}

TEST(HabitGraph, CellsForNeverDoneHabits) {
    const std::int64_t t = Days::absolute(2024, 3, 15);
    using P = std::vector<std::pair<char16_t, Face>>;
    // Due in two days: all clear up to it, alert on it, overdue after.
    EXPECT_EQ(cells(habit(t + 2, 1, u"+", {}), t, 3, 5),
              (P{{u' ', Face::clearFuture}, {u' ', Face::clearFuture}, {u' ', Face::clearFuture}, {u'!', Face::clear},
                 {u' ', Face::clearFuture}, {u' ', Face::alertFuture}, {u' ', Face::overdueFuture},
                 {u' ', Face::overdueFuture}}));
    // Due three days ago: past overdue days keep their face.
    EXPECT_EQ(cells(habit(t - 3, 1, u"+", {}), t, 5, 1),
              (P{{u' ', Face::clearFuture}, {u' ', Face::clearFuture}, {u' ', Face::alertFuture}, {u' ', Face::overdue},
                 {u' ', Face::overdue}, {u'!', Face::overdue}}));
    // The window holds preceding + following cells, 21 + 7 = 28, and today is the first of the
    // following ones. So a following count of 1 ends the graph on today, and 0 leaves today out.
    EXPECT_EQ(habit(t, 1, u"+", {}).graph(t, 21, 7).size(), 28u);
    EXPECT_EQ(habit(t, 1, u"+", {}).graph(t, 6, 1).back().day, t);
    EXPECT_TRUE(habit(t, 1, u"+", {}).graph(t, 0, 0).empty());
}

TEST(HabitGraph, CellsAfterCompletionsForEachRepeatType) {
    const std::int64_t t = Days::absolute(2024, 3, 15);
    using P = std::vector<std::pair<char16_t, Face>>;
    // ".+" with a habit interval: each completion moves the next window.
    const std::int64_t x = t - 10;
    // The window starts at t - 11, one day before x. Completing on x moves the schedule to x + 2
    // and the deadline to x + 4, so x + 1 is still clear, x + 2 is ready, and the completion on x
    // + 3 falls inside the window.
    auto graph = cells(habit(t + 1, 2, u".+", {x + 3, x}, 4), t, 11, 0);
    // Only the days up to the second completion are compared; the later cells are dropped.
    graph.resize(5);
    EXPECT_EQ(graph, (P{{u' ', Face::clearFuture}, {u'*', Face::ready}, {u' ', Face::clearFuture},
                        {u' ', Face::readyFuture}, {u'*', Face::ready}}));
    // "+": the schedule of that time lies one repeat per later completion back.
    graph = cells(habit(t + 3, 7, u"+", {t - 4, t - 11}), t, 12, 1);
    // The graph starts at t - 12, so indexes 1 and 8 are the completions on t - 11 and t - 4.
    // Going back from t + 3, one repeat of 7 gives t - 4 and two give t - 11: both were done on
    // the day they were due.
    EXPECT_EQ(graph[0], (std::pair{u' ', Face::clearFuture}));
    EXPECT_EQ(graph[1], (std::pair{u'*', Face::ready}));
    EXPECT_EQ(graph[2], (std::pair{u' ', Face::clearFuture}));
    EXPECT_EQ(graph[8], (std::pair{u'*', Face::ready}));
    EXPECT_EQ(graph[9], (std::pair{u' ', Face::clearFuture}));
    // "++": the schedule walks forward from the first completion in whole repeats.
    EXPECT_EQ(cells(habit(t + 1, 3, u"++", {t - 1, t - 5, t - 8}), t, 9, 1),
              (P{{u' ', Face::clearFuture}, {u'*', Face::ready}, {u' ', Face::clearFuture}, {u' ', Face::clearFuture},
                 {u'*', Face::ready}, {u' ', Face::clearFuture}, {u' ', Face::clearFuture}, {u' ', Face::alertFuture},
                 {u'*', Face::overdue}, {u'!', Face::clear}}));
    // Two notes on one day make one cell; a done deadline day is ready, after it overdue.
    EXPECT_EQ(cells(habit(t - 2, 1, u"+", {t - 1, t - 2, t - 2}), t, 3, 0),
              (P{{u' ', Face::clearFuture}, {u'*', Face::ready}, {u'*', Face::overdue}}));
    // A damaged record without a repeat draws instead of dividing by zero.
    EXPECT_EQ(habit(t, 0, u"++", {t - 3, t - 1}).graph(t, 5, 2).size(), 7u);
}

TEST(HabitGraph, FacesAndDecoding) {
    // The raw value of a face must read back as the same face. Reading is case-sensitive, so
    // "Clear" gives nothing.
    for (const auto f : {Face::clear, Face::clearFuture, Face::ready, Face::readyFuture, Face::alert, Face::alertFuture,
                         Face::overdue, Face::overdueFuture})
        EXPECT_EQ(Habit::faceFromRawValue(Habit::rawValue(f)), f);
    EXPECT_EQ(Habit::faceFromRawValue(u"Clear"), std::nullopt);
    // Decoding is stricter than drawing: graph() copes with a zero repeat in a Habit built by
    // hand, while a stored record with one is refused with UserError.
    EXPECT_THROW(Habit::decode(R"({"scheduled":1,"scheduledRepeat":0,"doneDates":[],"repeatType":"++"})"), UserError);
    // Here the interval equals the repeat and no deadline day is given; the record is refused as
    // well.
    EXPECT_THROW(Habit::decode(R"({"scheduled":1,"scheduledRepeat":2,"deadlineRepeatDays":2,"doneDates":[],"repeatType":"+"})"),
                 UserError);
}

TEST(HabitGraph, InsertingIntoLines) {
    const std::vector<Habit::Cell> three{{1, u'*', Face::ready}, {2, u' ', Face::clear}, {3, u'!', Face::alert}};
    // A line shorter than the column is padded with spaces up to it, here two after "abc". One
    // more space follows the last cell.
    EXPECT_EQ(Habit::insertGraph(three, u"abc", 5), u"abc  * ! ");
    EXPECT_EQ(Habit::insertGraph(three, u"", 0), u"* ! ");
    std::u16string eighty;
    // Cycling through 26 letters makes neighbouring positions differ, so a cut that is off by one
    // changes the result.
    for (int k = 0; k < 80; ++k) eighty += char16_t(u'A' + k % 26);
    // The line's own text resumes 29 characters after the column, at 40 + 29 = 69, however few
    // cells the graph has. With three cells and the space the line shrinks from 80 to 40 + 4 + 11
    // = 55 characters.
    EXPECT_EQ(Habit::insertGraph(three, eighty, 40), eighty.substr(0, 40) + u"* ! " + eighty.substr(69));
    // A negative column counts as 0, so the text resumes at 29.
    EXPECT_EQ(Habit::insertGraph(three, eighty, -3), u"* ! " + eighty.substr(29));
    // A wide character crossing the column goes before the graph.
    const std::u16string narrow(39, u'x');
    EXPECT_EQ(Habit::insertGraph(three, narrow + u"漢yz", 40), narrow + u"漢* ! ");
    // Characters are whole clusters: an accent stays with its letter.
    EXPECT_EQ(Habit::insertGraph(three, u"e\u0301bc", 1), u"e\u0301* ! ");
}

// 2024-03-15, a Friday, in Berlin (UTC+1 until 31 March).
const CalendarContext& berlin() {
    // The zone is looked up once and kept for all tests. The optional is dereferenced unchecked,
    // so the time zone data of the machine must know Europe/Berlin.
    static const CalendarContext c = *CalendarContext::inZone(u"Europe/Berlin");
    return c;
}
// Local Berlin time in 2024. The result of instant() is dereferenced unchecked, so pass only dates
// and times that exist there.
Instant at(int month, int day, int hour, int minute, int second = 0) {
    return *berlin().instant(2024, month, day, hour, minute) + std::chrono::seconds(second);
}

TEST(Reminders, FireTimesAndIdentifiers) {
    const std::vector<AgendaSource> sources{source(
        u"* Standup\nSCHEDULED: <2024-03-15 Fri 09:30>\n"
        u"* Lunch\n:PROPERTIES:\n:APPT_WARNTIME: 0\n:END:\n<2024-03-15 Fri 12:00>\n"
        u"* Review\n:PROPERTIES:\n:APPT_WARNTIME: 60\n:END:\n<2024-03-15 Fri 15:00>\n"
        u"* Call\n:PROPERTIES:\n:APPT_WARNTIME: soon\n:END:\n<2024-03-15 Fri 16:00>\n"
        u"* DONE Finished\nSCHEDULED: <2024-03-15 Fri 10:00>\n"
        u"* Report\nDEADLINE: <2024-03-18 Mon 11:00>\n")};
    const auto now = at(3, 15, 9, 20);
    // The arguments after the calendar are the span in days, the default lead in minutes and the
    // largest number of reminders. A span of 1 covers 15 March only, which keeps Monday's report
    // out.
    const auto list = Reminders::upcoming(sources, now, berlin(), 1, 12, 64);
    ASSERT_EQ(list.size(), 4u);
    using std::chrono::minutes;
    // 9:30 with 12 minutes' lead would be 9:18, before now: a second from now.
    EXPECT_EQ(list[0].title, u"Standup");
    EXPECT_EQ(list[0].eventDate, at(3, 15, 9, 30));
    EXPECT_EQ(list[0].fireDate, now + std::chrono::seconds(1));
    const auto today = Days::absolute(2024, 3, 15);
    // The identifier joins path, headline, day number, time without its colon and kind of entry.
    // The day number tells occurrences of a repeating entry apart.
    EXPECT_EQ(list[0].id, u"quivane./n/work.org|* Standup|" + utf8ToUtf16(std::to_string(today)) + u"|930|scheduled");
    EXPECT_EQ(list[0].body, u"9:30 \u00B7 Scheduled \u00B7 work");
    EXPECT_EQ(list[0].path, u"/n/work.org");
    // The headline with its line end takes 10 characters and "SCHEDULED: " 11, so the stamp starts
    // at 21.
    EXPECT_EQ(testing::lfOffset(*sources[0].text(), list[0].offset), 21); // the SCHEDULED stamp
    EXPECT_EQ(list[0].folder, std::nullopt);
    // APPT_WARNTIME 0 fires on time, 60 an hour before, a word falls back to the lead.
    EXPECT_EQ(list[1].title, u"Lunch");
    EXPECT_EQ(list[1].fireDate, at(3, 15, 12, 0));
    EXPECT_EQ(list[1].body, u"12:00 \u00B7 work");
    // The tail "|1200|timestamp" is 15 characters long; a plain timestamp has a kind of its own
    // here, though the body shows no label for it.
    EXPECT_EQ(list[1].id.substr(list[1].id.size() - 15), u"|1200|timestamp");
    EXPECT_EQ(list[2].title, u"Review");
    EXPECT_EQ(list[2].fireDate, at(3, 15, 14, 0));
    EXPECT_EQ(list[3].title, u"Call");
    // "soon" is no number, so the default 12 minutes apply: 16:00 becomes 15:48.
    EXPECT_EQ(list[3].fireDate, at(3, 15, 15, 48));
    // The deadline's warning line and the done entry have none; the deadline
    // itself comes in a longer span.
    const auto week = Reminders::upcoming(sources, now, berlin(), 7, 12, 64);
    ASSERT_EQ(week.size(), 5u);
    EXPECT_EQ(week[4].title, u"Report");
    // The lead is taken from the deadline's own time: 11:00 less 12 minutes is 10:48.
    EXPECT_EQ(week[4].fireDate, at(3, 18, 10, 48));

    // Exactly at the appointment it is no longer upcoming.
    EXPECT_EQ(Reminders::upcoming(sources, at(3, 15, 9, 30), berlin(), 1, 12, 64).front().title, u"Lunch");
    EXPECT_EQ(Reminders::upcoming(sources, at(3, 15, 9, 29, 59), berlin(), 1, 12, 64).front().title, u"Standup");
}

TEST(Reminders, RepeatsOrderLimitAndClockChanges) {
    const std::vector<AgendaSource> sources{source(
        u"* Daily\n<2024-03-29 Fri 08:00 +1d>\n* Second\n<2024-03-30 Sat 08:00>\n* Early\n<2024-03-30 Sat 07:00>\n")};
    const auto now = at(3, 29, 9, 0);
    // Three days cover 29 to 31 March. It is 9:00 on the 29th, so that day's 8:00 is past and
    // Daily gives two reminders, on the 30th and 31st. With a lead of 0 they fire at the event
    // itself.
    auto list = Reminders::upcoming(sources, now, berlin(), 3, 0, 64);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].title, u"Early");
    // Equal fire times keep the agenda's order; the repeat gives one per day.
    EXPECT_EQ(list[1].title, u"Daily");
    EXPECT_EQ(list[2].title, u"Second");
    // Both are the same headline at the same hour; only the day in the identifier differs.
    EXPECT_NE(list[1].id, list[3].id);
    EXPECT_EQ(list[3].title, u"Daily");
    // 31 March is the day clocks go forward: 8:00 there is 6:00 UTC.
    using namespace std::chrono;
    EXPECT_EQ(list[3].eventDate, Instant(sys_days(year(2024) / 3 / 31).time_since_epoch() + hours(6)));
    // The limit applies after sorting: Early stands last in the text and still is among the two
    // that are kept.
    list = Reminders::upcoming(sources, now, berlin(), 3, 0, 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].title, u"Early");
    EXPECT_EQ(list[1].title, u"Daily");
    EXPECT_TRUE(Reminders::upcoming(sources, now, berlin(), 3, 0, 0).empty());
}

const CalendarContext& utc() {
    static const CalendarContext c = CalendarContext::utc();
    return c;
}

std::u16string titles(const std::vector<AgendaItem>& items) {
    std::u16string out;
    for (const auto& i : items) out += i.title() + u"|";
    return out;
}

TEST(StuckProjects, NextStepsByKeywordTagAndRegexp) {
    const std::vector<AgendaSource> sources{
        source(u"* Projects\n** Alpha\n*** TODO Next step\n** Beta\n*** DONE Finished\n** Gamma\n*** Note on a TODO later\n"
               u"** TODO Delta\n** Epsilon\n*** Task :waiting:\n** Zeta\nbody mentions waiting and :waiting: here\n"
               u"** Eta\n*** Call someone\n** Theta\n*** WAIT for parts\n** Iota :ARCHIVE:\n"),
        source(u"#+TODO: WAIT | DONE\n", u"/n/other.org")};
    // Midnight UTC, 19800 days after 1970-01-01, which is 18 March 2024.
    const auto now = Instant(std::chrono::hours(24 * 19800));
    // The definition is taken by value, so setting the match here leaves the caller's d as it was.
    // The match makes the level-two headlines the projects; Iota is archived and is missing from
    // all the lists below, even those where nothing counts as a next step.
    auto stuck = [&](StuckProjects d) {
        d.match = u"+LEVEL=2";
        return titles(Agenda::stuckProjects(sources, d, now, utc(), AgendaOptions()));
    };
    StuckProjects d;
    d.todo = {u"TODO"};
    EXPECT_EQ(stuck(d), u"Beta|Gamma|Epsilon|Zeta|Eta|Theta|");
    d.tags = {u"waiting"};
    // The tag must be on a headline: Epsilon's child has it, while Zeta only mentions it in its
    // body.
    EXPECT_EQ(stuck(d), u"Beta|Gamma|Zeta|Eta|Theta|");
    d.regexp = u"\\<Call\\>";
    // The regexp is in Emacs syntax, with word boundaries around Call, and frees Eta through its
    // child's title.
    EXPECT_EQ(stuck(d), u"Beta|Gamma|Zeta|Theta|");
    // A regexp that does not compile turns the check off.
    d.regexp = u"\\(";
    EXPECT_EQ(stuck(d), u"Alpha|Beta|Gamma|Delta|Epsilon|Zeta|Eta|Theta|");
    // "*" takes the open keywords of every source and any tag.
    d = StuckProjects();
    d.todo = {u"*"};
    d.tags = {u"*"};
    // WAIT is declared in the other source only, yet it frees Theta here. DONE is not an open
    // keyword, so Beta stays stuck.
    EXPECT_EQ(stuck(d), u"Beta|Gamma|Zeta|Eta|");
    d = StuckProjects();
    d.todo = {};
    // A blank regexp counts as none. With no keyword and no tag either, there is nothing to look
    // for, unstuck() is empty and all projects are listed.
    d.regexp = u"  ";
    EXPECT_EQ(stuck(d), u"Alpha|Beta|Gamma|Delta|Epsilon|Zeta|Eta|Theta|");
    EXPECT_FALSE(d.unstuck(sources));
    // The default definition leaves DONE projects out.
    EXPECT_EQ(titles(Agenda::stuckProjects(sources, StuckProjects(), now, utc(), AgendaOptions())),
              u"Beta|Gamma|Epsilon|Zeta|Eta|Theta|");
}

TEST(Board, EntriesAndKeywords) {
    const std::vector<AgendaSource> sources{
        source(u"#+FILETAGS: :f:\n* TODO [#A] Write :w:\nSCHEDULED: <2024-03-15 Fri>\n:PROPERTIES:\n:Owner: me\n:END:\n"
               u"** Plain :w:\n* COMMENT TODO Hidden\n* DONE Sent\n"),
        source(u"#+TODO: NEXT TODO | DONE\n* NEXT Other\n", u"/n/b.org")};
    const auto now = Instant(std::chrono::hours(24 * 19800));
    // A blank match takes the headlines with a keyword, done ones included. Plain has none and the
    // COMMENT headline is skipped, which leaves Write, Sent and Other.
    auto rows = Board::entries(sources, u"  ", now, utc());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].title, u"Write");
    EXPECT_EQ(rows[0].todo, u"TODO");
    EXPECT_EQ(rows[0].priority, u"A");
    // File tags come first, then the headline's own.
    EXPECT_EQ(rows[0].tags, (std::vector<std::u16string>{u"f", u"w"}));
    EXPECT_EQ(rows[0].scheduled, u"2024-03-15 Fri");
    // Property names are stored in upper case: the text has "Owner".
    EXPECT_EQ(rows[0].properties.at(u"OWNER"), u"me");
    EXPECT_EQ(rows[0].category, u"work");
    EXPECT_EQ(rows[0].id(), u"/n/work.org#" + utf8ToUtf16(std::to_string(rows[0].headingOffset)));
    EXPECT_TRUE(rows[1].isDone);
    EXPECT_EQ(rows[2].path, u"/n/b.org");
    // With a match the keyword is no longer required, so Plain appears without one.
    rows = Board::entries(sources, u"w", now, utc());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].title, u"Plain");
    EXPECT_EQ(rows[1].todo, std::nullopt);
    EXPECT_EQ(Board::keywords(sources), (std::vector<std::u16string>{u"TODO", u"DONE", u"NEXT"}));
}

} // namespace
} // namespace quivane
