#include "ICalendarTesting.h"

using namespace quivane;
using namespace quivane::icaltest;

namespace {

// Sets only the choice of headings, so everything else in these tests follows the default options.
ICalendarOptions including(ICalendarOptions::IncludeTodo::Kind kind) {
    ICalendarOptions o;
    o.includeTodo = ICalendarOptions::IncludeTodo::of(kind);
    return o;
}

// The summaries of the VTODOs written, with their status.
std::string todos(std::u16string_view text, const ICalendarOptions& options) {
    std::string out;
    for (const auto& t : components(ics(text, options), "VTODO"))
        out += line(t, "SUMMARY:") + (line(t, "STATUS:") == "COMPLETED" ? "+ " : " ");
    return out;
}

} // namespace

TEST(ICalendarTodos, WhichHeadingsBecomeTodos) {
    using Kind = ICalendarOptions::IncludeTodo::Kind;
    const std::u16string text = u"#+TODO: TODO NEXT | DONE\n* TODO A\n* NEXT B\n* DONE C\n* D\n";
    const auto run = [&](const ICalendarOptions& o) {
        std::string out;
        for (const auto& t : components(ics(text, o), "VTODO"))
            out += line(t, "SUMMARY:");
        return out;
    };
    EXPECT_EQ(run(including(Kind::none)), "");
    EXPECT_EQ(run(including(Kind::unfinished)), "AB");
    EXPECT_EQ(run(including(Kind::all)), "ABC");
    // No heading here has children or an ordered parent, so nothing is blocked and the result
    // equals that of Kind::all.
    EXPECT_EQ(run(including(Kind::unblocked)), "ABC");
    ICalendarOptions keywords;
    keywords.includeTodo = ICalendarOptions::IncludeTodo::withKeywords({u"NEXT", u"DONE"});
    EXPECT_EQ(run(keywords), "BC");
}

TEST(ICalendarTodos, Blocking) {
    const auto o = including(ICalendarOptions::IncludeTodo::Kind::unblocked);
    // An unfinished child blocks its parent, so the parent is left out until the child is done.
    EXPECT_EQ(todos(u"* TODO Parent\n** TODO Child\n", o), "Child ");
    EXPECT_EQ(todos(u"* TODO Parent\n** DONE Child\n", o), "Parent Child+ ");
    const std::u16string ordered =
        u"* TODO P\n:PROPERTIES:\n:ORDERED: t\n:END:\n** TODO First\n** TODO Second\n";
    // In an ordered parent a child also waits for its earlier siblings, so Second is held back by
    // First, and P by both.
    EXPECT_EQ(todos(ordered, o), "First ");
    EXPECT_EQ(todos(u"* TODO P\n:PROPERTIES:\n:ORDERED: t\n:END:\n** DONE First\n** TODO Second\n", o),
              "First+ Second ");
    EXPECT_EQ(todos(u"* P\n:PROPERTIES:\n:ORDERED: t\n:END:\n** TODO First\n** TODO Second\n", o),
              "First Second ");
    // The value nil turns ordering off, as if the property were not set. A is left out although it
    // is DONE, because its child X is still open.
    EXPECT_EQ(todos(u"* TODO P\n:PROPERTIES:\n:ORDERED: nil\n:END:\n** DONE A\n*** TODO X\n** TODO B\n", o),
              "X B ");
    // Two ordered levels: Y waits for its parent's earlier sibling, never for its parent.
    EXPECT_EQ(todos(u"* TODO Top\n:PROPERTIES:\n:ORDERED: t\n:END:\n** DONE Early\n** TODO "
                    u"Mid\n:PROPERTIES:\n:ORDERED: t\n"
                    u":END:\n*** TODO Y\n*** TODO Z\n",
                    o),
              "Early+ Y ");
    // Y is the first child of Mid, yet it is held back because Mid itself has to wait for Early.
    EXPECT_EQ(todos(u"* TODO Top\n:PROPERTIES:\n:ORDERED: t\n:END:\n** TODO Early\n** TODO "
                    u"Mid\n:PROPERTIES:\n:ORDERED: t\n"
                    u":END:\n*** TODO Y\n",
                    o),
              "Early ");
}

TEST(ICalendarTodos, DatesRulesPriorityAndStatus) {
    const auto all = including(ICalendarOptions::IncludeTodo::Kind::all);
    const auto todo = [&](std::u16string_view text, const ICalendarOptions& o) {
        const auto list = components(ics(text, o), "VTODO");
        return list.empty() ? std::string() : list[0];
    };

    // A weekly deadline without SCHEDULED starts its warning period earlier.
    const auto weekly = todo(u"* TODO Rent\nDEADLINE: <2024-03-31 Sun +1w>\n", all);
    EXPECT_EQ(line(weekly, "UID:"), "TODO-UUID-1");
    // The stamp sets no warning period, so the default of 14 days applies: 31 March less 14 days
    // is 17 March. The later check with -1w goes back 7 days, to 24 March.
    EXPECT_EQ(line(weekly, "DTSTART;VALUE=DATE:"), "20240317");
    EXPECT_EQ(line(weekly, "DUE;VALUE=DATE:"), "20240331");
    EXPECT_EQ(line(weekly, "RRULE:"), "FREQ=WEEKLY;INTERVAL=1");
    EXPECT_EQ(line(weekly, "SEQUENCE:"), "1");
    EXPECT_EQ(line(weekly, "PRIORITY:"), "5");
    EXPECT_EQ(line(weekly, "STATUS:"), "NEEDS-ACTION");
    EXPECT_EQ(line(todo(u"* TODO Rent\nDEADLINE: <2024-03-31 Sun +1m -1w>\n", all), "DTSTART;VALUE=DATE:"),
              "20240324");
    // Without a repeater the default start rule gives no start.
    EXPECT_EQ(line(todo(u"* TODO Rent\nDEADLINE: <2024-03-31 Sun>\n", all), "DTSTART"), "<none>");
    auto warning = all;
    // This setting gives a start to deadlines without a repeater too, here two days ahead of the
    // 31st.
    warning.todoUnscheduledStart = u"deadline-warning";
    EXPECT_EQ(line(todo(u"* TODO Rent\nDEADLINE: <2024-03-31 Sun -2d>\n", warning), "DTSTART;VALUE=DATE:"),
              "20240329");

    // A daily schedule up to a plain deadline: no DUE, the deadline ends the rule.
    const auto daily =
        todo(u"* TODO Practice\nSCHEDULED: <2024-03-01 Fri +1d> DEADLINE: <2024-03-20 Wed>\n", all);
    EXPECT_EQ(line(daily, "DTSTART;VALUE=DATE:"), "20240301");
    EXPECT_EQ(line(daily, "DUE"), "<none>");
    EXPECT_EQ(line(daily, "RRULE:"), "FREQ=DAILY;INTERVAL=1;UNTIL=20240320");
    const auto timed = todo(
        u"* TODO Practice\nSCHEDULED: <2024-03-01 Fri 07:00 +1d> DEADLINE: <2024-03-20 Wed 18:00>\n", all);
    // The end of the rule takes the form of the deadline: a bare date above, a date with a time
    // here.
    EXPECT_EQ(line(timed, "RRULE:"), "FREQ=DAILY;INTERVAL=1;UNTIL=20240320T180000");
    EXPECT_EQ(line(timed, "DTSTART:"), "20240301T070000");
    // Both repeating alike: one rule; unlike: none; other kinds of repeater: none.
    EXPECT_EQ(line(todo(u"* TODO T\nSCHEDULED: <2024-03-01 Fri +2w> DEADLINE: <2024-03-03 Sun +2w>\n", all),
                   "RRULE:"),
              "FREQ=WEEKLY;INTERVAL=2");
    EXPECT_EQ(line(todo(u"* TODO T\nSCHEDULED: <2024-03-01 Fri +2w> DEADLINE: <2024-03-03 Sun +1w>\n", all),
                   "RRULE:"),
              "<none>");
    EXPECT_EQ(line(todo(u"* TODO T\nSCHEDULED: <2024-03-01 Fri .+1d>\n", all), "RRULE:"), "<none>");
    EXPECT_EQ(line(todo(u"* TODO T\nSCHEDULED: <2024-03-01 Fri ++1d>\n", all), "RRULE:"), "<none>");

    auto current = all;
    current.todoUnscheduledStart = u"current-datetime";
    EXPECT_EQ(line(todo(u"* TODO T\n", current), "DTSTART:"), "20240301T080000");

    const auto done = todo(u"* DONE [#A] T\nSCHEDULED: <2024-03-01 Fri>\n", all);
    EXPECT_EQ(line(done, "STATUS:"), "COMPLETED");
    EXPECT_EQ(line(done, "PRIORITY:"), "1");
    EXPECT_EQ(line(todo(u"* TODO [#C] T\n", all), "PRIORITY:"), "9");
    // Priorities are spread evenly over 1 to 9 between the file's highest and lowest. With 1 and 5
    // as the ends, 2 lies a quarter of the way down, and 1 + 8 * 1/4 is 3.
    EXPECT_EQ(line(todo(u"#+PRIORITIES: 1 5 3\n* TODO [#2] T\n", all), "PRIORITY:"), "3");
    // Highest and lowest are the same here, so there is no span to divide by and the middle value
    // 5 is used.
    EXPECT_EQ(line(todo(u"#+PRIORITIES: A A A\n* TODO [#A] T\n", all), "PRIORITY:"), "5");
    EXPECT_EQ(todo(u"* TODO T\n<2024-03-01 Fri 10:00>\n", all).find("VALARM"), std::string::npos);
}
