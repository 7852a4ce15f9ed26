/*
 * Checks the commands that insert, plan, shift and evaluate timestamps, as a user would run them.
 * Fixtures mark the caret or region with bars; after() runs a command on one and returns the text
 * with the caret marked again, or the failure message. Date prompts are answered through
 * answered(), and a command run without an answer is checked by the prompt it returns.
 * PlanningCommands also covers when a command applies, including how much of a large document it
 * reads to find that out.
 */
#include "OrgCore/Commands/Time/TimestampCommands.h"

#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using namespace quivane::testing;

// Answers the "date" prompt, which the insert and planning commands share.
ContextOptions answered(std::u16string date) {
    ContextOptions o;
    o.answers[u"date"] = std::move(date);
    return o;
}

std::u16string after(const OrgCommand& command, std::u16string_view fixture, const ContextOptions& o = {}) {
    const auto context = makeContext(fixture, o);
    const auto step = command.run(context);
    if (auto m = step.failureMessage()) return u"failed: " + *m;
    return applyStep(context, step);
}

TEST(TimestampCommands, InsertPromptsThenInsertsOrReplaces) {
    // The flag asks for an inactive stamp, so true writes square brackets.
    const InsertTimestamp active(false), inactive(true);
    const auto prompt = runCommand(active, u"x <2024-01-15 Mon 10:00-11:30|>");
    ASSERT_TRUE(prompt.promptValue());
    EXPECT_EQ(prompt.promptValue()->message, u"Date+time:");
    // The old time range is offered as start plus duration, 10:00 to 11:30 being 10:00+1:30, and
    // the default date is the start of the old stamp.
    EXPECT_EQ(prompt.promptValue()->initial, u"10:00+1:30");
    EXPECT_EQ(prompt.promptValue()->date->defaultDate, CalendarContext::utc().instant(2024, 1, 15, 10, 0));

    EXPECT_EQ(after(active, u"x |", answered(u"2024-01-15")), u"x <2024-01-15 Mon>|");
    EXPECT_EQ(after(active, u"x |", answered(u"2024-01-15 10:00")), u"x <2024-01-15 Mon 10:00>|");
    EXPECT_EQ(after(active, u"x |", answered(u"2024-01-15 10:00-11:30")), u"x <2024-01-15 Mon 10:00-11:30>|");
    EXPECT_EQ(after(inactive, u"x |", answered(u"2024-01-15")), u"x [2024-01-15 Mon]|");
    // Replacing a stamp keeps its repeater and warning, and the caret keeps its place before the
    // bracket.
    EXPECT_EQ(after(active, u"<2024-01-15 Mon +1w -2d|>", answered(u"2024-01-20")), u"<2024-01-20 Sat +1w -2d|>");
    // Between the two dashes the caret belongs to the second stamp of the range, so that one is
    // replaced and the first stays.
    EXPECT_EQ(after(active, u"<2024-01-15 Mon>-|-<2024-01-17 Wed>", answered(u"2024-01-18")),
              u"<2024-01-15 Mon>--<2024-01-18 Thu>|");
}

TEST(TimestampCommands, InsertTwiceMakesARange) {
    const InsertTimestamp active(false);
    auto m = unmark(u"x <2024-01-15 Mon>|");
    auto text = std::make_shared<const std::u16string>(m.text);
    // The last argument gives the active timestamp command as the one run before. Together with
    // the caret right after a stamp, this makes the command join the new stamp with two dashes.
    EditContext context(1, text, parseDocument(m.text), m.selection, fixedNow(), CalendarContext::utc(),
                        {{u"date", u"2024-01-17"}}, {}, EditingOptions::org(), {}, u"org.timestamp.active");
    EXPECT_EQ(applyStep(context, active.run(context)), u"x <2024-01-15 Mon>--<2024-01-17 Wed>|");
}

TEST(TimestampCommands, PlanningCommands) {
    // True selects DEADLINE and false SCHEDULED; the same holds for RemovePlanning below.
    const SetPlanning schedule(false), deadline(true);
    const auto prompt = runCommand(schedule, u"* A|\nSCHEDULED: <2024-01-15 Mon 10:00-11:30>");
    ASSERT_TRUE(prompt.promptValue());
    EXPECT_EQ(prompt.promptValue()->message, u"SCHEDULED:");
    EXPECT_EQ(prompt.promptValue()->initial, u"10:00+1:30");
    EXPECT_EQ(prompt.promptValue()->date->defaultDate, CalendarContext::utc().instant(2024, 1, 15, 10, 0));
    EXPECT_EQ(runCommand(deadline, u"* A|").promptValue()->message, u"DEADLINE:");

    EXPECT_EQ(after(schedule, u"* A|", answered(u"2024-01-15")), u"* A|\nSCHEDULED: <2024-01-15 Mon>");
    // The new entry goes in front of the one already on the planning line, which stays.
    EXPECT_EQ(after(deadline, u"* A|\nSCHEDULED: <2024-01-15 Mon>", answered(u"2024-01-20")),
              u"* A|\nDEADLINE: <2024-01-20 Sat> SCHEDULED: <2024-01-15 Mon>");
    EXPECT_EQ(utf8(after(schedule, u"te|xt\n* A", answered(u"2024-01-15"))), "failed: Before first headline");
    EXPECT_FALSE(schedule.applies(makeContext(u"te|xt\n* A")));
    EXPECT_TRUE(schedule.applies(makeContext(u"* A\nte|xt")));
    // Above the caret only a line that begins with a star and its blank is
    // a heading, however far up it lies.
    const std::u16string far = std::u16string(70'000, u'x') + u"\n";
    struct Entry {
        const char* name;
        std::u16string text;
        bool applies;
    };
    // The false cases hold stars with no blank after them or not at the start of the line. U+012A
    // ends in the byte 2A, the code of a star, so comparing single bytes would take it for one.
    // The heading after the caret must not count either.
    const Entry entries[] = {
        {"on the heading's line", u"x\n* A te|xt", true},
        {"a heading far above", u"intro\n* A\n" + far + u"te|xt", true},
        {"stars that are no heading", u"a*b\n *c\n**d\n" + far + u"\u012A\nte|xt\n* B", false},
        {"a star opening the text", u"*\n" + far + u"te|xt", false},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(schedule.applies(makeContext(e.text)), e.applies);
    }
    // In a table, the lines above it decide, in both kinds of line end ("▮"
    // marks the caret, as the bars are the table's).
    const Entry tables[] = {
        {"a heading above the table", u"* A\n| a |\n|---|\n| b |\n| ▮c |\n#+TBLFM: $1=1\n", true},
        {"no heading above the table", u"x\n| a |\n| b▮ |\n* B\n", false},
        {"a heading above an item's table", u"* A\n- item\n  | a |\n  | b▮ |\n", true},
        {"on the formula line", u"intro\n| a |\n#+TBLFM: ▮$1=1\n", false},
    };
    for (const auto& t : tables) {
        for (const bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(t.name) + (crlf ? " (CR LF)" : ""));
            // Line ends are converted before the caret mark is looked up, as the added characters
            // shift the offsets. The mark is then erased before the text is parsed.
            std::u16string text = crlf ? toCRLF(t.text) : t.text;
            const auto at = text.find(u'\u25AE');
            text.erase(at, 1);
            const auto point = static_cast<std::int64_t>(at);
            const EditContext context(1, std::make_shared<const std::u16string>(text), parseDocument(text),
                                      {TextRange{point, point}}, fixedNow(), CalendarContext::utc(), {}, {},
                                      EditingOptions::org());
            EXPECT_EQ(schedule.applies(context), t.applies);
        }
    }
    // In a table of many rows the rows above the caret are not read.
    std::u16string rows = u"* A\n";
    while (rows.size() < 1'000'000) rows += u"| a row of the table | 42 |\n";
    const auto shared = std::make_shared<const std::u16string>(rows);
    std::int64_t read = 0;
    // Three characters before the end lies inside the last row, just before its closing bar.
    const auto point = static_cast<std::int64_t>(rows.size()) - 3;
    // This context gets its text through two callbacks, one for the whole text and one for a
    // range. The second adds up the characters asked for, so the limit below 300,000 shows that
    // ranges covering less than a third of the text were enough.
    const EditContext big(
        1, static_cast<std::int64_t>(rows.size()), [shared] { return shared; },
        [shared, &read](std::int64_t from, std::int64_t to) {
            read += to - from;
            return shared->substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        },
        parseDocument(rows), {TextRange{point, point}}, fixedNow(), CalendarContext::utc(), {}, {},
        EditingOptions::org());
    EXPECT_TRUE(schedule.applies(big));
    EXPECT_LT(read, 300'000);

    const RemovePlanning unschedule(false), undeadline(true);
    EXPECT_EQ(after(undeadline, u"* A|\nDEADLINE: <2024-01-20 Sat> SCHEDULED: <2024-01-15 Mon>"),
              u"* A|\nSCHEDULED: <2024-01-15 Mon>");
    // Removing the last entry takes the planning line with it, and the body moves up.
    EXPECT_EQ(after(unschedule, u"* A|\nSCHEDULED: <2024-01-15 Mon>\nbody"), u"* A|\nbody");
    ContextOptions logging;
    logging.options.logReschedule = LogHow::time;
    const auto logged = utf8(after(unschedule, u"* A|\nSCHEDULED: <2024-01-15 Mon>", logging));
    // The log quotes the removed stamp in square brackets, so the old date no longer counts as an
    // active one.
    EXPECT_NE(logged.find("- Not scheduled, was \"[2024-01-15 Mon]\" on [2024-03-05 Tue 10:00]"), std::string::npos)
        << logged;
    EXPECT_EQ(logged.find("SCHEDULED:"), std::string::npos) << logged;
    // Logging with a note needs text from the user, so the step is a prompt.
    logging.options.logReschedule = LogHow::note;
    EXPECT_TRUE(runCommand(unschedule, u"* A|\nSCHEDULED: <2024-01-15 Mon>", logging).isPrompt());
}

TEST(TimestampCommands, ShiftCommands) {
    const ShiftTimestamp up(true), down(false);
    const ShiftTimestampDay later(true), earlier(false);
    // Minutes move to the next multiple of five in the given direction: 32 goes up to 35 and down
    // to 30.
    EXPECT_EQ(after(up, u"<2024-01-15 Mon 10:3|2>"), u"<2024-01-15 Mon 10:3|5>");
    EXPECT_EQ(after(down, u"<2024-01-15 Mon 10:3|2>"), u"<2024-01-15 Mon 10:3|0>");
    // The day commands move the day wherever the caret is in the stamp, here in the year, and
    // carry over into the next month.
    EXPECT_EQ(after(later, u"<20|24-01-31 Wed>"), u"<20|24-02-01 Thu>");
    EXPECT_EQ(after(earlier, u"<2024-01-0|1 Mon>"), u"<2023-12-3|1 Sun>");
    EXPECT_EQ(utf8(after(up, u"no |stamp")), "failed: Not at a timestamp");
    EXPECT_FALSE(up.applies(makeContext(u"no |stamp")));
    EXPECT_TRUE(later.applies(makeContext(u"<2024-01-0|1 Mon>")));
}

TEST(TimestampCommands, EvaluateTimeRange) {
    const EvaluateTimeRange evaluate;
    // For ranges outside a clock line: the command must leave the text alone and report the length
    // as its first effect.
    auto message = [&](std::u16string_view fixture) -> std::string {
        const auto step = runCommand(evaluate, fixture);
        if (auto m = step.failureMessage()) return "failed: " + utf8(*m);
        EXPECT_TRUE(step.editResult()->edits.empty());
        return utf8(step.editResult()->effects.front().as<Effect::Message>()->text);
    };
    EXPECT_EQ(message(u"|<2024-01-15 Mon>--<2024-01-17 Wed>"), "2 days ");
    EXPECT_EQ(message(u"x <2024-01-15 Mon 10:00>--<2024-01-15 Mon 11:30>|"), "1 hour 30 minutes ");
    // The order of the stamps does not matter: from 09:59 on the 15th to 10:00 on the 17th is two
    // days and one minute. Parts that are zero are left out, so two equal stamps give an empty
    // message.
    EXPECT_EQ(message(u"<2024-01-17 Wed 10:00>--<2024-01-15 Mon 09:59>|"), "2 days 1 minute ");
    EXPECT_EQ(message(u"|<2024-01-15 Mon>--<2024-01-15 Mon>"), "");
    EXPECT_EQ(message(u"<2024-01-15 Mon>\n|x"), "failed: Not at a timestamp range, and none found in current line");
    // On a clock line the duration is written after the range instead: 09:00 to 10:05 is 1:05.
    EXPECT_EQ(after(evaluate, u"CLOCK: [2024-05-02 Thu 09:00]--[2024-05-02 Thu 10:05]|"),
              u"CLOCK: [2024-05-02 Thu 09:00]--[2024-05-02 Thu 10:05]| =>  1:05");
}

} // namespace
} // namespace quivane
