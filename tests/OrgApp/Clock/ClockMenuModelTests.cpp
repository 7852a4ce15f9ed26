/*
 * Checks how a clock state turns into a menu and a title, mainly by comparing whole menus as text.
 * Small builders make a running clock and agenda rows from a number, ClockMenuModel::build turns a
 * state into entries, and the shown functions flatten those entries to strings that tell their
 * kind and target. The last test drives one model through a chain of updates, so its steps depend
 * on their order and on the build count left by earlier steps. Times are measured from one fixed
 * instant, which keeps the results independent of the wall clock.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OrgApp/Clock/ClockMenuModel.h"

namespace quivane {
namespace {

using namespace std::chrono_literals;
using Kind = ClockMenuEntry::Kind;

const Instant now0{std::chrono::seconds(1714640400)};

// The start instant moves with ago while the start text stays at 09:53, so the elapsed times
// expected below have to come from the instant and not from parsing the text. A negative ago puts
// the start after now0.
ClockModel::Running running(Instant::duration ago) {
    return {u"/w/a.org", u"2024-05-02 Thu 09:53", u"Write report", now0 - ago};
}

TEST(ClockElapsed, HoursAndMinutesNeverNegative) {
    // Seconds are dropped, not rounded: 59s is 0:00 and 61s is 0:01. Hours are not folded into
    // days and take no leading zero (125h is 125:00), minutes keep two digits, and a start in the
    // future gives 0:00 instead of a minus sign.
    const std::vector<std::pair<Instant::duration, std::u16string>> cases = {
        {59s, u"0:00"},         {61s, u"0:01"},  {3h + 5min, u"3:05"}, {125h, u"125:00"},
        {25h + 3min, u"25:03"}, {-30s, u"0:00"}, {-2h, u"0:00"},
    };
    for (const auto& [ago, text] : cases)
        EXPECT_EQ(clockElapsed(running(ago), now0), text) << ago.count();
}

AgendaSnapshot::Row row(int n, bool done = false) {
    AgendaSnapshot::Row r;
    r.id = u"r" + std::u16string(1, char16_t(u'a' + n));
    r.title = u"Task " + std::u16string(1, char16_t(u'A' + n));
    r.gutter = n == 0 ? u"9:00" : u"";
    if (n == 1) r.todo = u"TODO";
    r.isDone = done;
    if (n != 2) {
        r.path = u"/w/a.org";
        r.offset = 10 * n;
    }
    return r;
}

// A short form of an entry for comparing whole menus.
std::u16string shown(const ClockMenuEntry& e) {
    switch (e.kind) {
    case Kind::separator:
        return u"---";
    case Kind::section:
        return u"[" + e.title + u"]";
    case Kind::disabled:
        return u"(" + e.title + u")";
    case Kind::activate:
        return e.title + u" !";
    case Kind::entry:
        // The link is dereferenced without a check, so build has to set it on an entry of this
        // kind.
        return e.title + u" -> " + e.link->url();
    case Kind::command:
        return e.title + u" = " + e.command;
    }
    return {};
}

std::vector<std::u16string> shown(const std::vector<ClockMenuEntry>& entries) {
    std::vector<std::u16string> out;
    for (const ClockMenuEntry& e : entries)
        out.push_back(shown(e));
    return out;
}

TEST(ClockMenuModel, TheWholeMenuOfAKeptItemWithARunningClock) {
    ClockMenuState state;
    state.running = running(67min);
    state.history = {
        {u"/w/a.org", u"Write report", 0, {}}, {u"/w/b.org", u"Plan", 1, {}}, {u"/w/c.org", u"Read", 2, {}}};
    state.always = true;
    for (int i = 0; i < 13; ++i)
        state.today.push_back(row(i));
    // The done Task U goes fourth among thirteen open rows, A to M. It is neither listed nor
    // counted: A to L fill the twelve places and M alone is left for the "1 more…" line. If it
    // took a place, L would drop out and the count would be 2.
    state.today.insert(state.today.begin() + 3, row(20, true));
    const std::vector<std::u16string> menu = shown(ClockMenuModel::build(state));

    std::vector<std::u16string> want = {u"Capture… = app.capture",
                                        u"Agenda = app.agenda",
                                        u"---",
                                        u"[Today]",
                                        u"9:00  Task A -> " + AppLink::entry(u"/w/a.org", 0).url(),
                                        u"TODO  Task B -> " + AppLink::entry(u"/w/a.org", 10).url(),
                                        u"(Task C)"};
    for (int i = 3; i < 12; ++i)
        want.push_back(u"Task " + std::u16string(1, char16_t(u'A' + i)) + u" -> " +
                       AppLink::entry(u"/w/a.org", 10 * i).url());
    for (const std::u16string_view line :
         {u"1 more… = app.agenda", u"---", u"(Write report)", u"---", u"Clock Out = app.clock.out",
          u"Cancel Clock = app.clock.cancel", u"Go to Clocked Entry = app.clock.goto",
          u"Clock In to Recent Entry… = app.clock.in-recent", u"Clock Report = app.clock.report", u"---",
          u"[Recent Entries]", u"Write report = app.clock.history.0", u"Plan = app.clock.history.1",
          u"Read = app.clock.history.2", u"---", u"Open quivane !"})
        want.emplace_back(line);
    EXPECT_EQ(menu, want);

    ClockMenuModel model;
    model.update(state);
    EXPECT_EQ(model.title(now0), u"\u23F1 1:07");
}

TEST(ClockMenuModel, SmallMenus) {
    ClockMenuState running;
    running.running = ClockModel::Running{u"/w/a.org", u"s", u"Plan", now0};
    // Without always, the capture and agenda commands, the Today section and the closing Open line
    // are left out, and the menu starts at the clock's heading.
    EXPECT_EQ(shown(ClockMenuModel::build(running)),
              (std::vector<std::u16string>{
                  u"(Plan)", u"---", u"Clock Out = app.clock.out", u"Cancel Clock = app.clock.cancel",
                  u"Go to Clocked Entry = app.clock.goto", u"Clock In to Recent Entry… = app.clock.in-recent",
                  u"Clock Report = app.clock.report"}));

    // Kept with no clock and only done rows, twelve open rows show no count.
    ClockMenuState kept;
    kept.always = true;
    kept.today = {row(0, true)};
    std::vector<std::u16string> menu = shown(ClockMenuModel::build(kept));
    // Capture, Agenda, a separator and the Today heading take indexes 0 to 3, so the day's rows
    // start at 4. Twelve rows then fill 4 to 15, and index 16 is where a count line would stand if
    // there were one.
    EXPECT_EQ(menu[4], u"(Nothing scheduled)");
    EXPECT_EQ(menu[6], u"Clock In to Recent Entry… = app.clock.in-recent");
    kept.today.clear();
    for (int i = 0; i < 12; ++i)
        kept.today.push_back(row(i));
    menu = shown(ClockMenuModel::build(kept));
    EXPECT_EQ(menu[4 + 12], u"---");
}

// The rows the menu lists and a count of the open rows after them read as
// the whole day's rows; a count alone still says how many more there are.
TEST(ClockMenuModel, ListedRowsAndACountOfTheRestReadAsTheWholeDay) {
    ClockMenuState whole;
    whole.always = true;
    for (int i = 0; i < 16; ++i)
        whole.today.push_back(row(i, i == 5));
    ClockMenuState listed = whole;
    listed.today.clear();
    // Row 5 is done, which leaves fifteen open rows. The copy takes the first twelve of them, 0 to
    // 4 and 6 to 12, and the remaining three are given as moreToday instead.
    for (const AgendaSnapshot::Row& r : whole.today)
        if (!r.isDone && listed.today.size() < ClockMenuModel::rowLimit) listed.today.push_back(r);
    listed.moreToday = 3;
    const std::vector<std::u16string> menu = shown(ClockMenuModel::build(whole));
    EXPECT_EQ(shown(ClockMenuModel::build(listed)), menu);
    EXPECT_EQ(menu[4 + 12], u"3 more… = app.agenda");

    ClockMenuState counted;
    counted.always = true;
    counted.moreToday = 2;
    EXPECT_EQ(shown(ClockMenuModel::build(counted))[4], u"(Nothing scheduled)");
}

TEST(ClockMenuModel, ShowsOnlyWithAClockOrWhenKeptAndBuildsOncePerState) {
    ClockMenuModel model;
    // False from update covers two cases, a menu that is hidden and a state equal to the last one;
    // isShown tells them apart.
    EXPECT_FALSE(model.update({}));
    EXPECT_FALSE(model.isShown());
    EXPECT_TRUE(model.entries().empty());
    EXPECT_EQ(model.title(now0), u"");

    ClockMenuState state;
    state.running = running(30s);
    EXPECT_TRUE(model.update(state));
    EXPECT_TRUE(model.isShown());
    EXPECT_EQ(model.title(now0), u"\u23F1 0:00");
    EXPECT_FALSE(model.update(state));
    // Time passing changes the title only.
    EXPECT_EQ(model.title(now0 + 2h), u"\u23F1 2:00");
    EXPECT_EQ(model.builds(), 1);

    // Any field of a today row rebuilds.
    state.always = true;
    state.today = {row(0)};
    EXPECT_TRUE(model.update(state));
    // The shown text has no colour in it, so this change can be noticed only by comparing the
    // row's fields. It makes the third build, after the one for the clock and the one for always
    // with its row.
    state.today[0].categoryColor = AgendaSnapshot::Hex{u"#ff0000", u"#ff0000"};
    EXPECT_TRUE(model.update(state));
    EXPECT_EQ(model.builds(), 3);
    EXPECT_EQ(model.title(now0), u"\u23F1 0:00");

    // The row is left in the state on purpose: rows alone do not keep the menu up.
    state.always = false;
    state.running.reset();
    EXPECT_FALSE(model.update(state));
    EXPECT_FALSE(model.isShown());
}

} // namespace
} // namespace quivane
