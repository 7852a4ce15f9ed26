/*
 * Runs the clock commands over small Org texts in which "|" marks the caret, and compares the
 * whole resulting text, so a stray blank line or a lost newline shows up too. A fixture is
 * unmarked, parsed and put in a context with a fixed time and the UTC calendar; the command's
 * edits are then applied, or its failure message is returned. Other tests call the helpers below
 * the commands directly on a buffer: setting texts, rounding, finding the running line and
 * removing empty drawers. Clocking in and out meet through the text inside the CLOCK brackets,
 * which clocking out needs as its start.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Clock/Clock.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// Builds the time from the day's midnight with no zone offset, so it reads back as the same wall
// time only under the UTC calendar that these tests use.
Instant at(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    using namespace std::chrono;
    return Instant(sys_days(year(y) / month(mo) / day(d)).time_since_epoch() + hours(h) + minutes(mi) +
                   seconds(s));
}

// Runs a command on a fixture at a time; the text with its caret, or
// "failed: " and the message.
std::string runAt(const OrgCommand& command, std::u16string_view fixture, Instant now,
                  const EditingOptions& options = EditingOptions::org()) {
    // The caret mark must go before parsing: the context's text, its parsed document and the
    // selection all have to count offsets in the same unmarked string.
    auto m = unmark(fixture);
    const auto text = std::make_shared<const std::u16string>(m.text);
    const EditContext context(1, text, parseDocument(m.text), m.selection, now, CalendarContext::utc(), {},
                              {}, options);
    const auto step = command.run(context);
    // The failure is looked at first because the next line uses the edit result without a check.
    // Commands run through here must therefore either fail or give edits, not a prompt. The
    // returned text is the edited text alone, so expected strings hold no "|".
    if (auto f = step.failureMessage()) return "failed: " + utf8(*f);
    return utf8(applyEdits(context.text(), step.editResult()->edits));
}

std::string clockIn(std::u16string_view fixture, Instant now,
                    const EditingOptions& options = EditingOptions::org()) {
    return runAt(ClockIn(), fixture, now, options);
}
// The start is the text between the brackets of the running CLOCK line, day name included, and not
// a parsed time. With cancel set the line is taken out instead of closed.
std::string clockOut(std::u16string_view fixture, std::u16string start, Instant now,
                     const EditingOptions& options = EditingOptions::org(), bool cancel = false) {
    return runAt(ClockOut(std::move(start), cancel), fixture, now, options);
}

// Takes a plain function pointer, so the lambdas passed in can't capture anything. The change is
// made to a fresh copy, and no test alters the options of another.
EditingOptions withOptions(void (*change)(EditingOptions&)) {
    EditingOptions o = EditingOptions::org();
    change(o);
    return o;
}

} // namespace

// The drawer's place is fixed: heading, planning line, property drawer, then the logbook and the
// body. A drawer put above either of the first two would cut them off from their heading.
TEST(ClockIn, OpensALogbookAfterPlanningAndProperties) {
    EXPECT_EQ(
        clockIn(u"* TODO Write| report\nSCHEDULED: <2024-05-01 Wed>\n:PROPERTIES:\n:ID: x\n:END:\nBody\n",
                at(2024, 5, 1, 9, 30)),
        "* TODO Write report\nSCHEDULED: <2024-05-01 Wed>\n:PROPERTIES:\n:ID: x\n:END:\n:LOGBOOK:\n"
        "CLOCK: [2024-05-01 Wed 09:30]\n:END:\nBody\n");
    // An existing drawer gets the new line on top.
    EXPECT_EQ(
        clockIn(u"* A|\n:LOGBOOK:\nCLOCK: [2024-04-30 Tue 08:00]--[2024-04-30 Tue 09:00] =>  1:00\n:END:\n",
                at(2024, 5, 1, 9, 30)),
        "* A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]\n"
        "CLOCK: [2024-04-30 Tue 08:00]--[2024-04-30 Tue 09:00] =>  1:00\n:END:\n");
    // The last line of a text without a final newline.
    EXPECT_EQ(clockIn(u"* A|", at(2024, 5, 1, 9, 30)),
              "* A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]\n:END:\n");
    // With the caret above the first heading there is no entry to clock, so the text stays as it
    // is and a message comes back.
    EXPECT_EQ(clockIn(u"Pre|amble\n* A\n", at(2024, 5, 1, 9, 30)), "failed: Before first headline");
}

// A number as the setting is a threshold that counts the new line too. With 3, one old line makes
// 1 + 1 = 2 and stays loose, while two old lines make 2 + 1 = 3 and move into a drawer. In that
// gathering case the old lines also swap: 04-30 stood first in the text and ends up last.
TEST(ClockIn, DrawerSettings) {
    struct Case {
        const char16_t* fixture;
        const char* expected;
    };
    const Case cases[] = {
        // "nil" on a parent: loose lines, the new one above the topmost.
        {u"* P\n:PROPERTIES:\n:CLOCK_INTO_DRAWER: nil\n:END:\n** C|\nnote\nCLOCK: [2024-04-30 Tue "
         u"08:00]--[2024-04-30 Tue 09:00] =>  1:00\n",
         "* P\n:PROPERTIES:\n:CLOCK_INTO_DRAWER: nil\n:END:\n** C\nnote\nCLOCK: [2024-05-01 Wed 09:30]\n"
         "CLOCK: [2024-04-30 Tue 08:00]--[2024-04-30 Tue 09:00] =>  1:00\n"},
        // "3": the second line is still loose...
        {u"* A|\n:PROPERTIES:\n:CLOCK_INTO_DRAWER: 3\n:END:\nCLOCK: [2024-04-29 Mon 08:00]--[2024-04-29 Mon "
         u"09:00] =>  1:00\n",
         "* A\n:PROPERTIES:\n:CLOCK_INTO_DRAWER: 3\n:END:\nCLOCK: [2024-05-01 Wed 09:30]\n"
         "CLOCK: [2024-04-29 Mon 08:00]--[2024-04-29 Mon 09:00] =>  1:00\n"},
        // ...the third gathers both, newest on top, blank lines between gone.
        {u"* A|\n:PROPERTIES:\n:CLOCK_INTO_DRAWER: 3\n:END:\nCLOCK: [2024-04-30 Tue 08:00]--[2024-04-30 Tue "
         u"09:00] =>  1:00\n\n"
         u"CLOCK: [2024-04-29 Mon 08:00]--[2024-04-29 Mon 09:00] =>  1:00\nBody\n",
         "* A\n:PROPERTIES:\n:CLOCK_INTO_DRAWER: 3\n:END:\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]\n"
         "CLOCK: [2024-04-29 Mon 08:00]--[2024-04-29 Mon 09:00] =>  1:00\n"
         "CLOCK: [2024-04-30 Tue 08:00]--[2024-04-30 Tue 09:00] =>  1:00\n:END:\nBody\n"},
        // Anything but digits names a drawer, trimmed.
        {u"* A|\n:PROPERTIES:\n:CLOCK_INTO_DRAWER:  +3 \n:END:\n",
         "* A\n:PROPERTIES:\n:CLOCK_INTO_DRAWER:  +3 \n:END:\n:+3:\nCLOCK: [2024-05-01 Wed 09:30]\n:END:\n"},
        // A drawer-looking line inside a block is no drawer.
        {u"* A|\n#+begin_example\n:LOGBOOK:\n:END:\n#+end_example\n",
         "* A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed "
         "09:30]\n:END:\n#+begin_example\n:LOGBOOK:\n:END:\n#+end_example\n"},
    };
    // The fixture is printed on a mismatch because the loop gives the same source line for each
    // case.
    for (const auto& c : cases)
        EXPECT_EQ(clockIn(c.fixture, at(2024, 5, 1, 9, 30)), c.expected) << utf8(c.fixture);

    // The option names the drawer when no property does.
    const auto clocking = withOptions([](EditingOptions& o) { o.clockIntoDrawer = u"CLOCKING"; });
    EXPECT_EQ(clockIn(u"* A|\n", at(2024, 5, 1, 9, 30), clocking),
              "* A\n:CLOCKING:\nCLOCK: [2024-05-01 Wed 09:30]\n:END:\n");
}

// The second argument is the name that "t" stands for. Blank text gives nullopt, which differs
// from "nil": the first means nothing was set, the second asks for no drawer. A digit string too
// large for a 64-bit integer becomes a count of 0 and doesn't turn into a drawer name.
TEST(ClockIn, InterpretsSettingTexts) {
    EXPECT_EQ(Clock::interpret(u" nil ", u"LOGBOOK"), ClockDrawer::noDrawer());
    EXPECT_EQ(Clock::interpret(u"t", u"LOG"), ClockDrawer::named(u"LOG"));
    EXPECT_EQ(Clock::interpret(u"\t", u"LOG"), std::nullopt);
    EXPECT_EQ(Clock::interpret(u"12", u"LOG"), ClockDrawer::counted(12));
    EXPECT_EQ(Clock::interpret(u"99999999999999999999999", u"LOG"), ClockDrawer::counted(0));
    EXPECT_EQ(Clock::interpret(u"+3", u"LOG"), ClockDrawer::named(u"+3"));
}

// The "!" in NEXT(!) asks for a timed note on entering that state. The note lands below the closed
// drawer, not inside it, and in this case the text then ends without a newline. The second case
// has no "!", but logs nothing for another reason as well: the state doesn't change.
TEST(ClockIn, SwitchesStateAndLogsIt) {
    auto options = withOptions([](EditingOptions& o) { o.clockInSwitchToState = u"NEXT"; });
    EXPECT_EQ(clockIn(u"#+TODO: TODO NEXT(!) DONE\n* TODO A|\n", at(2024, 5, 1, 9, 30), options),
              "#+TODO: TODO NEXT(!) DONE\n* NEXT A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]\n:END:\n"
              "- State \"NEXT\"       from \"TODO\"       [2024-05-01 Wed 09:30]");
    // Already in that state: only the CLOCK line.
    EXPECT_EQ(clockIn(u"#+TODO: TODO NEXT DONE\n* NEXT A|\n", at(2024, 5, 1, 9, 30), options),
              "#+TODO: TODO NEXT DONE\n* NEXT A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]\n:END:\n");
    EXPECT_EQ(clockIn(u"* TODO A|\n", at(2024, 5, 1, 9, 30), options),
              "failed: State `NEXT' not valid in this file");
}

// An end time goes to the nearest step and a tie to the even multiple: 10:15 is 1.5 steps of ten
// and 10:25 is 2.5, so both give 10:20. A start time goes down, so a clock can't start in the
// future: 10:58 gives 10:55, though 11:00 is nearer. Step 0 leaves the time alone.
TEST(ClockIn, Rounding) {
    struct Case {
        std::int64_t step;
        int hour, minute;
        bool start;
        const char* expected;
    };
    const Case cases[] = {
        {5, 10, 58, false, "11:00"},  {5, 10, 58, true, "10:55"}, {10, 10, 15, false, "10:20"},
        {10, 10, 25, false, "10:20"}, {15, 9, 38, true, "09:30"}, {15, 9, 38, false, "09:45"},
        {0, 9, 38, true, "09:38"},
    };
    for (const auto& c : cases) {
        EditingOptions o = EditingOptions::org();
        o.clockRoundingMinutes = c.step;
        EmacsBuffer buffer(std::u16string(u"* A\n"), 0, OrgSettings::defaults(), o);
        // The extra 20 seconds show that seconds don't take part: 10:25:20 is closer to 10:30, yet
        // 10:20 is expected.
        buffer.now = at(2024, 5, 1, c.hour, c.minute, 20);
        buffer.calendar = CalendarContext::utc();
        const auto parts = buffer.calendar.components(clockTime(buffer, c.start));
        // "HH:MM" and its terminator need six characters. The casts make the arguments match %lld
        // whatever integer type the calendar uses.
        char text[8];
        std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(parts.hour),
                      static_cast<long long>(parts.minute));
        EXPECT_EQ(std::string(text), c.expected)
            << c.step << " " << c.hour << ":" << c.minute << " " << c.start;
    }
}

// The length is the difference in whole minutes: 09:30 to 10:35 is 65 minutes, or 1:05. Hours are
// padded to two places, so "=>" is followed by two spaces before 1:05 but by one before 12:00 or
// -0:05.
TEST(ClockOut, ClosesTheRunningLine) {
    const std::u16string running = u"* A|\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]\n:END:\nBody\n";
    EXPECT_EQ(
        clockOut(running, u"2024-05-01 Wed 09:30", at(2024, 5, 1, 10, 35)),
        "* A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]--[2024-05-01 Wed 10:35] =>  1:05\n:END:\nBody\n");
    EXPECT_EQ(
        clockOut(running, u"2024-05-01 Wed 09:30", at(2024, 5, 1, 21, 30)),
        "* A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]--[2024-05-01 Wed 21:30] => 12:00\n:END:\nBody\n");
    // Same minute: 0:00, and with removal on the line and its drawer go.
    EXPECT_EQ(
        clockOut(running, u"2024-05-01 Wed 09:30", at(2024, 5, 1, 9, 30, 40)),
        "* A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]--[2024-05-01 Wed 09:30] =>  0:00\n:END:\nBody\n");
    // The 40 seconds past 09:30 don't count, so this clock has zero length and is removed. Its
    // drawer would then be empty and goes with it.
    const auto removing = withOptions([](EditingOptions& o) { o.clockOutRemoveZeroTimeClocks = true; });
    EXPECT_EQ(clockOut(running, u"2024-05-01 Wed 09:30", at(2024, 5, 1, 9, 30, 40), removing), "* A\nBody\n");
    // Two running lines with the same stamp: the first is closed.
    EXPECT_EQ(clockOut(u"* A\nCLOCK: [2024-05-01 Wed 09:30]\n* B\nCLOCK: [2024-05-01 Wed 09:30]\n",
                       u"2024-05-01 Wed 09:30", at(2024, 5, 1, 10, 0)),
              "* A\nCLOCK: [2024-05-01 Wed 09:30]--[2024-05-01 Wed 10:00] =>  0:30\n* B\nCLOCK: [2024-05-01 "
              "Wed 09:30]\n");
    // A clock that ends before it starts keeps its sign.
    EXPECT_EQ(
        clockOut(running, u"2024-05-01 Wed 09:30", at(2024, 5, 1, 9, 25)),
        "* A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]--[2024-05-01 Wed 09:25] => -0:05\n:END:\nBody\n");
    // No line carries this start, as after an edit by hand, and nothing is closed in its place.
    EXPECT_EQ(clockOut(running, u"2024-05-01 Wed 08:00", at(2024, 5, 1, 10, 0)),
              "failed: Clock start time is gone");
    // Here the bracket text equals the start, yet it still fails: matching text isn't enough, it
    // must also be a timestamp.
    EXPECT_EQ(clockOut(u"* A\nCLOCK: [garbage]\n", u"garbage", at(2024, 5, 1, 10, 0)),
              "failed: Clock start time is gone");
}

// Cancelling takes the whole line with its newline, so the neighbours "Before" and "After" close
// up. A missing line gives a different message here than when clocking out.
TEST(ClockOut, Cancel) {
    EXPECT_EQ(clockOut(u"* A|\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]\n:END:\nBody\n",
                       u"2024-05-01 Wed 09:30", at(2024, 5, 1, 10, 0), EditingOptions::org(), true),
              "* A\nBody\n");
    EXPECT_EQ(clockOut(u"* A|\nBefore\nCLOCK: [2024-05-01 Wed 09:30]\nAfter\n", u"2024-05-01 Wed 09:30",
                       at(2024, 5, 1, 10, 0), EditingOptions::org(), true),
              "* A\nBefore\nAfter\n");
    EXPECT_EQ(
        clockOut(u"* A|\n", u"2024-05-01 Wed 09:30", at(2024, 5, 1, 10, 0), EditingOptions::org(), true),
        "failed: No active clock");
}

TEST(ClockOut, SwitchingTasksClosesOneAndOpensAnother) {
    // The clock model's switch: clock out of A, then clock in to B.
    const std::u16string text = u"* A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]\n:END:\n* B|\n";
    // The result carries no caret, so the next step appends one at the very end, which lies in B's
    // entry. Both steps use 10:00, leaving no gap between the two clocks.
    const auto closed = clockOut(text, u"2024-05-01 Wed 09:30", at(2024, 5, 1, 10, 0));
    EXPECT_EQ(clockIn(utf8ToUtf16(closed) + u"|", at(2024, 5, 1, 10, 0)),
              "* A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]--[2024-05-01 Wed 10:00] =>  0:30\n:END:\n"
              "* B\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 10:00]\n:END:\n");
}

// The offset picks the entry, and a child's clock doesn't count for its parent: A gives its own
// 09:30 on May 1, not the child's on May 2.
TEST(ClockIn, RunningStart) {
    const std::u16string text =
        u"* A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]\n:END:\n** Child\nCLOCK: [2024-05-02 Thu 09:30]\n"
        u"* Typed\nCLOCK: [2024-05-01 09:30]\n";
    EXPECT_EQ(ClockIn::runningStart(text, 2), u"2024-05-01 Wed 09:30");
    EXPECT_EQ(ClockIn::runningStart(text, text.find(u"Child")), u"2024-05-02 Thu 09:30");
    EXPECT_EQ(ClockIn::runningStart(text, text.find(u"Typed")), std::nullopt); // no day name
    EXPECT_EQ(ClockIn::runningStart(u"x\n* A\n", 0), std::nullopt);
    // The typed stamp is still found by its exact text.
    EmacsBuffer buffer(text, 0, OrgSettings::defaults());
    // The result is the offset where the line begins. The searched text skips the first clock
    // because that one has "Wed" after the date.
    EXPECT_EQ(runningClockLine(buffer, u"2024-05-01 09:30"),
              static_cast<std::int64_t>(text.find(u"CLOCK: [2024-05-01 09")));
}

// Any offset in the drawer's first line will do, as 3 does here. Emptiness is strict: a line of
// two spaces is enough to keep the drawer.
TEST(ClockDrawers, RemoveEmpty) {
    auto buffer = bufferFor(u":LOGBOOK:\n:END:\nrest\n");
    removeEmptyDrawer(*buffer, 3);
    EXPECT_EQ(buffer->text(), u"rest\n");
    buffer = bufferFor(u":LOGBOOK:\n  \n:END:\n"); // whitespace is content
    removeEmptyDrawer(*buffer, 0);
    EXPECT_EQ(buffer->text(), u":LOGBOOK:\n  \n:END:\n");
    buffer = bufferFor(u"* A|\n:LOGBOOK:\n:END:\n** B\n:logbook:\n:end:\n* C\n:LOGBOOK:\n:END:\n");
    // With the caret in A this covers A and its child B, and drawer names match in any case. C
    // lies outside that subtree and keeps its empty drawer.
    removeEmptyClockDrawer(*buffer);
    EXPECT_EQ(buffer->text(), u"* A\n** B\n* C\n:LOGBOOK:\n:END:\n");
}

// Inserted lines must take the CRLF ending of the text around them, or the file would end up
// mixed. The helper puts "\r" before each "\n", so it must be given text with bare newlines.
TEST(ClockOnCRLF, LinesKeepTheirEndings) {
    const auto crlf = [](std::string text) {
        std::string out;
        for (char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    };
    const auto in = clockIn(u"* A|\r\nBody\r\n", at(2024, 5, 1, 9, 30));
    EXPECT_EQ(in, crlf("* A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]\n:END:\nBody\n"));
    EXPECT_EQ(
        clockOut(utf8ToUtf16(in), u"2024-05-01 Wed 09:30", at(2024, 5, 1, 10, 35)),
        crlf(
            "* A\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 09:30]--[2024-05-01 Wed 10:35] =>  1:05\n:END:\nBody\n"));
    // Cancelling gives back the text from before the clock started, so the "\r" of each removed
    // line has to go as well.
    EXPECT_EQ(clockOut(utf8ToUtf16(in), u"2024-05-01 Wed 09:30", at(2024, 5, 1, 10, 35),
                       EditingOptions::org(), true),
              crlf("* A\nBody\n"));
}
