/*
 * Checks how planning stamps (SCHEDULED, DEADLINE and CLOSED) are read, added, replaced, removed
 * and rescheduled under a heading. Reading tests query a buffer directly; editing tests pass a
 * function to `body` and compare the whole text, with a bar for the caret. The lower level is
 * addPlanningInfo, which takes the item to write and the kinds to remove in one call. The tests of
 * `schedule` start from a typed date instead and also cover repeaters and log notes.
 */
#include "OrgCore/Commands/Time/Planning.h"

#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using namespace quivane::testing;

// Adds default options to runBody. A body that fails gives a text starting with "failed: " instead
// of the document, so failures can be compared like results.
std::u16string body(std::u16string_view fixture, const std::function<void(EmacsBuffer&)>& f,
                    const ContextOptions& o = {}) {
    return runBody(fixture, f, o);
}

TEST(Planning, ValueReadsThePlanningLineAndDefaultTheWholeEntry) {
    auto b = bufferFor(u"* A|\nSCHEDULED: <2024-01-15 Mon +1w> DEADLINE: <2024-01-20 Sat>\nbody\n* B");
    // The value is the inside of the stamp, without its brackets but with the repeater.
    EXPECT_EQ(planningValue(*b, PlanningKind::scheduled), u"2024-01-15 Mon +1w");
    EXPECT_EQ(planningValue(*b, PlanningKind::deadline), u"2024-01-20 Sat");
    EXPECT_FALSE(planningValue(*b, PlanningKind::closed));
    // Reading does not move point, which is still at 3, the end of the heading.
    EXPECT_EQ(b->point(), 3);

    auto c = bufferFor(u"* A\nbody DEADLINE: <2024-01-20 Sat>|\n* B DEADLINE: <2024-02-01 Thu>");
    // A stamp in the body is no planning item, so the value is empty, yet the default still finds
    // it. The next heading's deadline is outside the entry and is not considered.
    EXPECT_FALSE(planningValue(*c, PlanningKind::deadline));
    EXPECT_EQ(planningDefault(*c, PlanningKind::deadline), u"2024-01-20 Sat");
    auto before = bufferFor(u"te|xt\n* A\nSCHEDULED: <2024-01-15 Mon>");
    // Before the first heading there is no entry. Both functions then return nothing rather than
    // taking the stamp of the heading below.
    EXPECT_FALSE(planningValue(*before, PlanningKind::scheduled));
    EXPECT_FALSE(planningDefault(*before, PlanningKind::scheduled));
}

TEST(Planning, AddReplaceAndRemoveItems) {
    // The hour and minute are zero and the flag after them is false, so the stamps written by this
    // helper show a date only.
    auto add = [](PlanningKind kind, std::vector<PlanningKind> remove) {
        return [kind, remove](EmacsBuffer& b) {
            addPlanningInfo(b, kind, TimeComponents{2024, 1, 22, 0, 0}, false, std::nullopt, remove);
        };
    };
    // A new line without indentation, the caret kept.
    EXPECT_EQ(body(u"* A|\nbody", add(PlanningKind::scheduled, {})), u"* A|\nSCHEDULED: <2024-01-22 Mon>\nbody");
    // The heading ends the text without a line break; one is put before the new line and none
    // after it.
    EXPECT_EQ(body(u"* A|", add(PlanningKind::deadline, {})), u"* A|\nDEADLINE: <2024-01-22 Mon>");
    // New items go first; a replaced item goes with its blanks.
    EXPECT_EQ(body(u"* A\n  SCHEDULED: <2024-01-15 Mon>|", add(PlanningKind::deadline, {})),
              u"* A\n  DEADLINE: <2024-01-22 Mon> SCHEDULED: <2024-01-15 Mon>|");
    // The old SCHEDULED item is taken out and the new one written at the front, so replacing can
    // change the order of the items on the line.
    EXPECT_EQ(body(u"* A|\nDEADLINE: <2024-01-20 Sat> SCHEDULED: <2024-01-15 Mon>",
                   add(PlanningKind::scheduled, {})),
              u"* A|\nSCHEDULED: <2024-01-22 Mon> DEADLINE: <2024-01-20 Sat>");
    // Removing CLOSED and adding SCHEDULED happen in one call, and no blanks of the removed item
    // are left at the line's start.
    EXPECT_EQ(body(u"* A|\nCLOSED: [2024-01-10 Wed 09:00] DEADLINE: <2024-01-20 Sat>",
                   add(PlanningKind::scheduled, {PlanningKind::closed})),
              u"* A|\nSCHEDULED: <2024-01-22 Mon> DEADLINE: <2024-01-20 Sat>");
    // CLOSED is inactive and always has a time; an end time is written too.
    EXPECT_EQ(body(u"* A|", [](EmacsBuffer& b) {
                  addPlanningInfo(b, PlanningKind::closed, TimeComponents{2024, 1, 22, 9, 5}, false, std::nullopt, {});
              }),
              u"* A|\nCLOSED: [2024-01-22 Mon 09:05]");
    // The flag is true here, so the start time is written, and the end time is appended to it as a
    // range.
    EXPECT_EQ(body(u"* A|", [](EmacsBuffer& b) {
                  addPlanningInfo(b, PlanningKind::scheduled, TimeComponents{2024, 1, 22, 9, 5}, true, u"11:30", {});
              }),
              u"* A|\nSCHEDULED: <2024-01-22 Mon 09:05-11:30>");
    // Removal only: an emptied line goes.
    auto removeClosed = [](EmacsBuffer& b) {
        addPlanningInfo(b, std::nullopt, std::nullopt, false, std::nullopt, {PlanningKind::closed});
    };
    EXPECT_EQ(body(u"* A|\n   CLOSED: [2024-01-10 Wed 09:00]\nbody", removeClosed), u"* A|\nbody");
    // Other items on the line keep it alive; only CLOSED and the blank after it go.
    EXPECT_EQ(body(u"* A|\nCLOSED: [2024-01-10 Wed 09:00] SCHEDULED: <2024-01-15 Mon>", removeClosed),
              u"* A|\nSCHEDULED: <2024-01-15 Mon>");
    // The position in the message counts from 1: the caret is at offset 2, which is reported as 3.
    EXPECT_EQ(utf8(body(u"te|xt", add(PlanningKind::scheduled, {}))),
              "failed: Before first headline at position 3 in buffer");
}

// The next heading follows at once in these fixtures, so a line inserted one step too far would
// end up under the wrong entry. The caret must stay in its heading as well.
TEST(Planning, ANewLineGoesDirectlyUnderItsOwnHeading) {
    // Asks for CLOSED to be removed although no fixture has it, so removing an absent kind must
    // change nothing.
    auto add = [](PlanningKind kind) {
        return [kind](EmacsBuffer& b) {
            addPlanningInfo(b, kind, TimeComponents{2024, 1, 22, 0, 0}, false, std::nullopt, {PlanningKind::closed});
        };
    };
    struct Case {
        std::u16string_view fixture;
        PlanningKind kind;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {u"* A|\n* B\n", PlanningKind::scheduled, u"* A|\nSCHEDULED: <2024-01-22 Mon>\n* B\n"},
        {u"* |A\n** child\n", PlanningKind::deadline, u"* |A\nDEADLINE: <2024-01-22 Mon>\n** child\n"},
        {u"* A|\n* B", PlanningKind::scheduled, u"* A|\nSCHEDULED: <2024-01-22 Mon>\n* B"},
        {u"* A\n* B|\n* C\n", PlanningKind::scheduled, u"* A\n* B|\nSCHEDULED: <2024-01-22 Mon>\n* C\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8(body(c.fixture, add(c.kind))), utf8(c.expected)) << utf8(c.fixture);
}

TEST(Planning, RemovePlanningTakesEveryStampOfTheKind) {
    auto remove = [](PlanningKind kind) { return [kind](EmacsBuffer& b) { removePlanning(b, kind); }; };
    // Whether the removed item comes first or last on its line, no blank is left over at either
    // end.
    EXPECT_EQ(body(u"* A|\nDEADLINE: <2024-01-20 Sat> SCHEDULED: <2024-01-15 Mon>", remove(PlanningKind::deadline)),
              u"* A|\nSCHEDULED: <2024-01-15 Mon>");
    EXPECT_EQ(body(u"* A|\nSCHEDULED: <2024-01-15 Mon> DEADLINE: <2024-01-20 Sat>", remove(PlanningKind::deadline)),
              u"* A|\nSCHEDULED: <2024-01-15 Mon>");
    // Once the entry has a planning item of the kind, stamps of that kind in its body go too, with
    // the blank before them, so only "see" remains. The entry B keeps its own deadline.
    EXPECT_EQ(body(u"* A|\nDEADLINE: <2024-01-20 Sat>\nsee DEADLINE: <2024-01-21 Sun>\n* B\nDEADLINE: <2024-01-22 Mon>",
                   remove(PlanningKind::deadline)),
              u"* A|\nsee\n* B\nDEADLINE: <2024-01-22 Mon>");
    // Without a planning item the body is left alone.
    EXPECT_EQ(body(u"* A|\nsee DEADLINE: <2024-01-21 Sun>", remove(PlanningKind::deadline)),
              u"* A|\nsee DEADLINE: <2024-01-21 Sun>");
}

TEST(Planning, ScheduleKeepsTheRepeaterAndLogs) {
    // The answer is the date as typed at a prompt, so these cases cover its parsing as well as the
    // edit.
    auto sched = [](PlanningKind kind, std::u16string answer) {
        return [kind, answer](EmacsBuffer& b) { schedule(b, kind, answer, {}); };
    };
    EXPECT_EQ(body(u"* A|", sched(PlanningKind::scheduled, u"2024-01-15")), u"* A|\nSCHEDULED: <2024-01-15 Mon>");
    // A time range in the answer is enough to get a start and an end time into the stamp.
    EXPECT_EQ(body(u"* A|", sched(PlanningKind::scheduled, u"2024-01-15 10:00-11:30")),
              u"* A|\nSCHEDULED: <2024-01-15 Mon 10:00-11:30>");
    // Scheduling also drops CLOSED, while the deadline stays on the line behind the new item.
    EXPECT_EQ(body(u"* A|\nCLOSED: [2024-01-10 Wed 09:00] DEADLINE: <2024-01-20 Sat>",
                   sched(PlanningKind::scheduled, u"2024-01-15")),
              u"* A|\nSCHEDULED: <2024-01-15 Mon> DEADLINE: <2024-01-20 Sat>");

    // Both settings are needed: a changed schedule and a changed deadline are logged under
    // separate options.
    ContextOptions logging;
    logging.options.logReschedule = LogHow::time;
    logging.options.logRedeadline = LogHow::time;
    // The typed date has no repeater; +1w is carried over from the old stamp. The searches look
    // for parts only, so the exact place and layout of the note are left open.
    const auto rescheduled = utf8(body(u"* A|\nSCHEDULED: <2024-01-15 Mon +1w>",
                                       sched(PlanningKind::scheduled, u"2024-01-20"), logging));
    EXPECT_NE(rescheduled.find("SCHEDULED: <2024-01-20 Sat +1w>"), std::string::npos) << rescheduled;
    // The note quotes the old stamp in square brackets, which makes it inactive, so the former
    // date does not count as a live one. The second stamp is the time of the change.
    EXPECT_NE(rescheduled.find("- Rescheduled from \"[2024-01-15 Mon +1w]\" on [2024-03-05 Tue 10:00]"),
              std::string::npos)
        << rescheduled;
    const auto redeadline =
        utf8(body(u"* A|\nDEADLINE: <2024-01-15 Mon -3d>", sched(PlanningKind::deadline, u"2024-01-20"), logging));
    // The warning period -3d is carried over in the same way as a repeater.
    EXPECT_NE(redeadline.find("DEADLINE: <2024-01-20 Sat -3d>"), std::string::npos) << redeadline;
    EXPECT_NE(redeadline.find("- New deadline from \"[2024-01-15 Mon -3d]\""), std::string::npos) << redeadline;
    // Nothing is logged for a first schedule.
    EXPECT_EQ(body(u"* A|", sched(PlanningKind::scheduled, u"2024-01-15"), logging),
              u"* A|\nSCHEDULED: <2024-01-15 Mon>");
}

} // namespace
} // namespace quivane
