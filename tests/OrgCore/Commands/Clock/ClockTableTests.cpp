/*
 * Checks clock tables from the parameter text to the finished block: reading parameters, working
 * out time ranges, adding up clock lines and writing the table. It also covers finding, creating
 * and updating dynamic blocks, and the effort command. The helper runAt runs a command on a string
 * and returns the new text or the failure, and table builds on it to return just a clock table
 * block's content. Expected values rest on a fixed present, 14 May 2024 at 10:30 in UTC, and
 * mostly on the shared projects outline. Only the test of file scopes touches the disk, in a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "OrgCore/Commands/Clock/ClockTable.h"
#include "OrgCore/Commands/Clock/DynamicBlocks.h"
#include "OrgCore/Commands/Editing/ContextAction.h"
#include "OrgCore/Config/LispReader.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// Builds a moment in UTC, which matches the UTC calendar that most tests pass along; with another
// calendar the same numbers would mean another local time.
Instant at(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    using namespace std::chrono;
    return Instant(sys_days(year(y) / month(mo) / day(d)).time_since_epoch() + hours(h) + minutes(mi) +
                   seconds(s));
}

// The default present of the tests. It lies in ISO week 20, which runs from Monday 13 to Sunday 19
// May.
const Instant tuesday = at(2024, 5, 14, 10, 30);

// Two projects clocked over April and May 2024.
const std::u16string projects = u"* Project A\n:LOGBOOK:\n"
                                u"CLOCK: [2024-05-14 Tue 08:00]--[2024-05-14 Tue 09:30] =>  1:30\n"
                                u":END:\n"
                                u"** Task 1\n:PROPERTIES:\n:Effort: 1:00\n:END:\n"
                                u"CLOCK: [2024-05-13 Mon 09:00]--[2024-05-13 Mon 09:30] =>  0:30\n"
                                u"*** Detail\n"
                                u"CLOCK: [2024-04-10 Wed 10:00]--[2024-04-10 Wed 10:45] =>  0:45\n"
                                u"* Project B :work:\n"
                                u"CLOCK: [2024-05-08 Wed 14:00]--[2024-05-08 Wed 16:00] =>  2:00\n";

// Runs a command with the caret at `caret`; the new text, or "failed: ...".
std::u16string runAt(const OrgCommand& command, const std::u16string& text, std::int64_t caret,
                     EditingOptions options = EditingOptions::org(), Instant now = tuesday,
                     std::map<std::u16string, std::u16string> answers = {}) {
    // The document, the caret and the edits all refer to this one text, so offsets need no
    // conversion.
    const auto shared = std::make_shared<const std::u16string>(text);
    const EditContext context(1, shared, parseDocument(text), {{caret, caret}}, now, CalendarContext::utc(),
                              std::move(answers), {}, std::move(options));
    const auto step = command.run(context);
    // A failure is turned into text so that a test can compare it like a result.
    if (auto f = step.failureMessage()) return u"failed: " + *f;
    // A step that stops to ask something has no edits and ends up here, unless the answer was
    // passed in.
    if (!step.editResult()) return u"not a commit";
    return applyEdits(text, step.editResult()->edits);
}

// The content of the first block after updating a block "#+BEGIN: clocktable"
// + parameters placed before `body`.
std::u16string table(std::u16string_view parameters, const std::u16string& body = projects,
                     EditingOptions options = EditingOptions::org(), Instant now = tuesday) {
    const std::u16string text = u"#+BEGIN: clocktable " + std::u16string(parameters) + u"\n#+END:\n" + body;
    // Offset 3 lies inside the "#+BEGIN:" line, which is enough for the command to find the block.
    const auto out = runAt(UpdateDynamicBlock(), text, 3, std::move(options), now);
    // A failure has no block to cut out and is returned whole.
    if (out.starts_with(u"failed: ")) return out;
    // Keeps the text between the BEGIN line and the first "#+END:", so expected values hold
    // neither of the two lines.
    const auto start = out.find(u'\n') + 1;
    return out.substr(start, out.find(u"#+END:") - start);
}

} // namespace

TEST(ClockTableParams, PairsOverDefaults) {
    const auto& d = ClockTable::Params::defaults();
    // Values in the text win over the defaults they are merged with.
    ClockTable::Params p(u":scope subtree :maxlevel 3", d);
    EXPECT_EQ(p.symbol(u":scope"), u"subtree");
    EXPECT_EQ(p.integer(u":maxlevel"), 3);
    // Counts the keys after merging, so a key added to the defaults changes this number.
    EXPECT_EQ(p.values.size(), 7u);
    // Text that doesn't start with a key gives no values at all; even the well-formed pair after
    // the stray word is dropped.
    ClockTable::Params stray(u"foo :maxlevel 3", {});
    EXPECT_TRUE(stray.values.empty());
    // A key at the end without a value counts as nil. As in Lisp, only nil is false, so the 0 and
    // the string below are true.
    EXPECT_FALSE(ClockTable::Params(u":maxlevel 3 :link", {}).flag(u":link"));
    EXPECT_FALSE(ClockTable::Params(u":link nil", {}).flag(u":link"));
    for (auto text : {u":link t", u":link 0", u":link \"x\""})
        EXPECT_TRUE(ClockTable::Params(text, {}).flag(u":link"));
    // A name may be written bare or in quotes, but a number in quotes isn't accepted as an
    // integer.
    EXPECT_EQ(ClockTable::Params(u":lang de", {}).symbol(u":lang"), u"de");
    EXPECT_EQ(ClockTable::Params(u":lang \"de\"", {}).symbol(u":lang"), u"de");
    EXPECT_EQ(ClockTable::Params(u":maxlevel \"3\"", {}).integer(u":maxlevel"), std::nullopt);
    // A list that is never closed is an error of the reader, not a parameter that is silently
    // missing.
    EXPECT_THROW(ClockTable::Params(u":scope (file", {}), LispReader::ReadError);
}

TEST(ClockTableParams, TimeBlocks) {
    // One block name with the range and label it must give. The end is exclusive: today ends at
    // the next midnight.
    struct Case {
        const char16_t* block;
        Instant start, end;
        const char16_t* text;
        // The first weekday, with 0 for Sunday and 1 for Monday, and the first day of the month.
        std::int64_t wstart = 1, mstart = 1;
        Instant now = tuesday;
    };
    // Shifts count in the block's own unit: today-1 is yesterday, and thisweek-1 is last week.
    // With Sunday as the first day, this week starts on 12 May and is labelled W19, the ISO week
    // of that Sunday. With the 15th as first day, thismonth is the period that starts in May,
    // although the 14th lies before it. Lastmonth in January goes back to December of the year
    // before, and 2020-W53 runs into 2021.
    const Case cases[] = {
        {u"today", at(2024, 5, 14, 0, 0), at(2024, 5, 15, 0, 0), u"Tuesday, May 14, 2024"},
        {u"yesterday", at(2024, 5, 13, 0, 0), at(2024, 5, 14, 0, 0), u"Monday, May 13, 2024"},
        {u"today-1", at(2024, 5, 13, 0, 0), at(2024, 5, 14, 0, 0), u"Monday, May 13, 2024"},
        {u"yesterday+0", at(2024, 5, 13, 0, 0), at(2024, 5, 14, 0, 0), u"Monday, May 13, 2024"},
        {u"thisweek", at(2024, 5, 13, 0, 0), at(2024, 5, 20, 0, 0), u"week 2024-W20"},
        {u"thisweek", at(2024, 5, 12, 0, 0), at(2024, 5, 19, 0, 0), u"week 2024-W19", 0},
        {u"lastweek", at(2024, 5, 6, 0, 0), at(2024, 5, 13, 0, 0), u"week 2024-W19"},
        {u"thisweek-1", at(2024, 5, 6, 0, 0), at(2024, 5, 13, 0, 0), u"week 2024-W19"},
        {u"thismonth", at(2024, 5, 1, 0, 0), at(2024, 6, 1, 0, 0), u"May 2024"},
        {u"thismonth", at(2024, 5, 15, 0, 0), at(2024, 6, 15, 0, 0), u"May 2024", 1, 15},
        {u"thisyear", at(2024, 1, 1, 0, 0), at(2025, 1, 1, 0, 0), u"the year 2024"},
        {u"lastmonth", at(2023, 12, 1, 0, 0), at(2024, 1, 1, 0, 0), u"December 2023", 1, 1,
         at(2024, 1, 10, 9, 0)},
        {u"2024-W01", at(2024, 1, 1, 0, 0), at(2024, 1, 8, 0, 0), u"week 2024-W01"},
        {u"2020-W53", at(2020, 12, 28, 0, 0), at(2021, 1, 4, 0, 0), u"week 2020-W53"},
        {u"2024-05", at(2024, 5, 1, 0, 0), at(2024, 6, 1, 0, 0), u"May 2024"},
        {u"2024-5-1", at(2024, 5, 1, 0, 0), at(2024, 5, 2, 0, 0), u"Wednesday, May 01, 2024"},
        {u"2024", at(2024, 1, 1, 0, 0), at(2025, 1, 1, 0, 0), u"the year 2024"},
    };
    // The ranges count in seconds, while an Instant counts in milliseconds.
    const auto seconds = [](Instant t) { return double(t.time_since_epoch().count()) / 1000.0; };
    for (const auto& c : cases) {
        const auto b = ClockTable::range(c.block, c.now, CalendarContext::utc(), c.wstart, c.mstart);
        EXPECT_EQ(b.start, seconds(c.start)) << utf8(c.block);
        EXPECT_EQ(b.end, seconds(c.end)) << utf8(c.block);
        EXPECT_EQ(b.text, c.text) << utf8(c.block);
    }
    // Last week can't be shifted, names are matched by case, and quarters aren't known. A number
    // too long for 64 bits must give the same message instead of overflowing.
    for (auto bad : {u"lastweek-1", u"Today", u"untilnow", u"2024-Q2", u"99999999999999999999999"}) {
        try {
            ClockTable::range(bad, tuesday, CalendarContext::utc(), 1, 1);
            // Reached only if range() accepted the block; an exception of another type isn't
            // caught and fails the test too.
            ADD_FAILURE() << utf8(bad);
        } catch (const EmacsBuffer::UserError& e) {
            EXPECT_EQ(e.message(), u"No such time block " + std::u16string(bad));
        }
    }
    // The integer block 2024 and the start operands.
    const auto year =
        ClockTable::timeRange(ClockTable::Params(u":block 2024", {}), tuesday, CalendarContext::utc());
    EXPECT_EQ(year.text, u"the year 2024");
    // A block of nil counts as no block, so the start and end operands are used. The quoted
    // timestamp gives midnight of its day, the bare symbol today gives no end, and without a block
    // there is no label.
    const auto operands =
        ClockTable::timeRange(ClockTable::Params(u":block nil :tstart \"<2024-05-01>\" :tend today", {}),
                              tuesday, CalendarContext::utc());
    EXPECT_EQ(operands.start, seconds(at(2024, 5, 1, 0, 0)));
    EXPECT_EQ(operands.end, std::nullopt);
    EXPECT_EQ(operands.text, std::nullopt);
}

TEST(ClockTableParams, Durations) {
    // Days appear from 1440 minutes on: 1439 is still 23:59, and 3000 is two days (2880) and 120
    // minutes, written "2d 2:00".
    const std::pair<std::int64_t, const char16_t*> cases[] = {
        {0, u"0:00"},       {5, u"0:05"},       {75, u"1:15"},     {1439, u"23:59"},
        {1440, u"1d 0:00"}, {1500, u"1d 1:00"}, {3000, u"2d 2:00"}};
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(ClockTable::duration(minutes), text) << minutes;
}

TEST(ClockTableSums, SubtreeTotalsClippingAndMatches) {
    // Holds the special cases: a clock before the first heading, one still running, a bare
    // duration without timestamps, and one that ends before it starts.
    const std::u16string text =
        u"CLOCK: [2024-05-01 Wed 07:00]--[2024-05-01 Wed 08:00] =>  1:00\n"
        u"* P\nCLOCK: [2024-05-01 Wed 09:00]--[2024-05-01 Wed 10:30] =>  1:30\n"
        u"** C\nCLOCK: [2024-05-01 Wed 11:00]--[2024-05-01 Wed 11:45] =>  0:45\n"
        u"CLOCK: [2024-05-01 Wed 12:00]\n"
        u"* D\nCLOCK: => 2:00\nCLOCK: [2024-05-01 Wed 12:00]--[2024-05-01 Wed 11:00] => -1:00\n";
    const auto utc = CalendarContext::utc();
    const auto all = ClockTable::sum(text, {0, std::int64_t(text.size())}, std::nullopt, std::nullopt, utc);
    const auto p = std::int64_t(text.find(u"* P")), c = std::int64_t(text.find(u"** C")),
               d = std::int64_t(text.find(u"* D"));
    // Rows hold the heading's offset, its level and the minutes of its whole subtree. P has 90 of
    // its own and 45 from C, so 135; D has 120 from the bare duration and nothing from the
    // reversed clock.
    EXPECT_EQ(all.rows, (std::vector<ClockTable::SumRow>{{p, 1, 135}, {c, 2, 45}, {d, 1, 120}}));
    // Only the top-level rows are added, 135 + 120 = 255, because C is already part of P. The hour
    // before the first heading isn't counted, and the open clock adds nothing.
    EXPECT_EQ(all.total, 255);
    EXPECT_EQ(all.negative, 1);
    // Clipped to 10:00-12:00 with a bound in seconds: 30 + 45 minutes; 59 seconds count nothing.
    const double ten = double(at(2024, 5, 1, 10, 0).time_since_epoch().count()) / 1000;
    // The bounds are seconds, so 7200 makes the end 12:00. P keeps 10:00 to 10:30 of its own
    // clock. D keeps its full 120 minutes, since a duration without timestamps has nothing to
    // clip.
    const auto clipped = ClockTable::sum(text, {0, std::int64_t(text.size())}, ten, ten + 7200, utc);
    EXPECT_EQ(clipped.rows, (std::vector<ClockTable::SumRow>{{p, 1, 75}, {c, 2, 45}, {d, 1, 120}}));
    // The range runs from 10:29:01 to 10:30:00. P's clock overlaps it by 59 seconds, which round
    // down to 0 minutes, so just D's 120 remain.
    const auto short_ = ClockTable::sum(text, {0, std::int64_t(text.size())}, ten + 1741, ten + 1800, utc);
    EXPECT_EQ(short_.total, 120);

    // A match on a level-3 heading forces its ancestors, without their own time.
    const std::u16string deep =
        u"* G\nCLOCK: => 0:10\n** P\n*** H\nCLOCK: => 0:30\n*** Other\nCLOCK: => 0:20\n";
    const auto h = std::int64_t(deep.find(u"*** H"));
    // The filter is called with a heading's offset, the same kind of number that the rows carry.
    const auto matched = ClockTable::sum(deep, {0, std::int64_t(deep.size())}, std::nullopt, std::nullopt,
                                         utc, [&](std::int64_t offset) { return offset == h; });
    // G's own 10 minutes are left out, and it shows only the 30 that come from H. Other doesn't
    // match and gets no row.
    EXPECT_EQ(matched.rows, (std::vector<ClockTable::SumRow>{
                                {0, 1, 30}, {std::int64_t(deep.find(u"** P")), 2, 30}, {h, 3, 30}}));
    EXPECT_EQ(matched.total, 30);
}

TEST(ClockTableWrite, TheDefaultTable) {
    // An empty buffer is enough here; the caption takes its date from the buffer's clock and
    // calendar.
    EmacsBuffer buffer(std::make_shared<const std::u16string>(), 0, OrgSettings::defaults(),
                       EditingOptions::org(), tuesday, CalendarContext::utc());
    // No file name, a total of 120 minutes and two rows, each with its level, title and minutes.
    // The total is given, not computed, so it needn't follow from the rows.
    const ClockTable::FileTable file{
        std::nullopt, 120, {{1, u"Project A", {}, 120, {}}, {2, u"Task 1", {}, 30, {}}}};
    const ClockTable::Params defaults(u"", ClockTable::Params::defaults());
    // The text is still unaligned, and "|-" stands for a whole rule; both are completed when the
    // text is put into a block. Each level has its own time column, so Task 1 at level 2 leaves
    // the first one empty.
    EXPECT_EQ(
        ClockTable::write(buffer, defaults, {file}, false, std::nullopt, u""),
        u"#+CAPTION: Clock summary at [2024-05-14 Tue 10:30]\n|Headline|Time||\n|-\n|*Total time*| *2:00*||\n"
        u"|-\n|Project A |2:00 ||\n|\\_  Task 1 ||0:30 |");
    EXPECT_TRUE(
        ClockTable::write(buffer, defaults, {file}, false, u"Tuesday, May 14, 2024", u"")
            .starts_with(
                u"#+CAPTION: Clock summary at [2024-05-14 Tue 10:30], for Tuesday, May 14, 2024.\n|"));
    // Level 1 is set in bold and level 2 in italics, for the title and the time alike.
    const ClockTable::Params emphasis(u":emphasize t", ClockTable::Params::defaults());
    EXPECT_TRUE(ClockTable::write(buffer, emphasis, {file}, false, std::nullopt, u"")
                    .ends_with(u"\n|*Project A* |*2:00* ||\n|\\_  /Task 1/ ||/0:30/ |"));
    const ClockTable::Params narrow(u":narrow 30", ClockTable::Params::defaults());
    // The width is written as a row of its own above the header.
    EXPECT_NE(
        ClockTable::write(buffer, narrow, {file}, false, std::nullopt, u"").find(u"\n|<30>| |\n|Headline"),
        std::u16string::npos);
    // With a total of zero the percentage must be written as 0.0 and not be divided by the total.
    const ClockTable::FileTable zero{std::nullopt, 0, {}};
    EXPECT_EQ(ClockTable::write(buffer, ClockTable::Params(u":formula %", ClockTable::Params::defaults()),
                                {zero}, false, std::nullopt, u""),
              u"#+CAPTION: Clock summary at [2024-05-14 Tue 10:30]\n|Headline|Time|%|\n|-\n|*Total time*| "
              u"*0:00*|0.0|");
    try {
        // Neither a number nor another accepted value, so it is refused, and the message repeats
        // the value.
        ClockTable::write(buffer, ClockTable::Params(u":narrow wide", {}), {file}, false, std::nullopt, u"");
        ADD_FAILURE();
    } catch (const EmacsBuffer::UserError& e) {
        EXPECT_EQ(e.message(), u"Invalid value wide of :narrow property in clock table");
    }
}

TEST(ClockTableWrite, Shorten) {
    const std::u16string words = u"Prepare the quarterly report for the board meeting";
    // Cut at a word boundary: the kept words take 36 units and the dots 3, so 39. Another word
    // would go over 40.
    EXPECT_EQ(ClockTable::shorten(words, 40), u"Prepare the quarterly report for the...");
    const std::u16string word(50, u'x');
    // A single long word has no boundary to cut at, so it is cut at 37 units to leave room for the
    // three dots.
    EXPECT_EQ(ClockTable::shorten(word, 40), std::u16string(37, u'x') + u"...");
    EXPECT_EQ(ClockTable::shorten(u"short", 40), u"short");
}

TEST(ClockTableUpdate, SpansLevelsColumnsPropertiesFormulas) {
    struct Case {
        const char16_t* parameters;
        // The whole content of the block after the update, with columns aligned.
        const char16_t* expected;
    };
    // Without parameters two levels are shown: Detail has no row, but its 45 minutes count in Task
    // 1 (1:15) and Project A (90 + 30 + 45 = 165 minutes, or 2:45). With Project B's 2:00 the
    // total is 4:45. The % column divides by that total: 165 / 285 is 57.9. A limit of 0 levels
    // leaves just the total, and one time column puts all levels into it. Steps write one report
    // per day or week up to the exclusive end, and empty ones are dropped only with :stepskip0.
    const Case cases[] = {
        {u"", uR"(#+CAPTION: Clock summary at [2024-05-14 Tue 10:30]
| Headline     |   Time |      |
|--------------+--------+------|
| *Total time* | *4:45* |      |
|--------------+--------+------|
| Project A    |   2:45 |      |
| \_  Task 1   |        | 1:15 |
| Project B    |   2:00 |      |
)"},
        {u":block today", uR"(#+CAPTION: Clock summary at [2024-05-14 Tue 10:30], for Tuesday, May 14, 2024.
| Headline     | Time   |
|--------------+--------|
| *Total time* | *1:30* |
|--------------+--------|
| Project A    | 1:30   |
)"},
        {u":block thisweek", uR"(#+CAPTION: Clock summary at [2024-05-14 Tue 10:30], for week 2024-W20.
| Headline     | Time   |      |
|--------------+--------+------|
| *Total time* | *2:00* |      |
|--------------+--------+------|
| Project A    | 2:00   |      |
| \_  Task 1   |        | 0:30 |
)"},
        {u":block lastmonth :maxlevel 3",
         uR"(#+CAPTION: Clock summary at [2024-05-14 Tue 10:30], for April 2024.
| Headline     | Time   |      |      |
|--------------+--------+------+------|
| *Total time* | *0:45* |      |      |
|--------------+--------+------+------|
| Project A    | 0:45   |      |      |
| \_  Task 1   |        | 0:45 |      |
| \_    Detail |        |      | 0:45 |
)"},
        {u":maxlevel 1", uR"(#+CAPTION: Clock summary at [2024-05-14 Tue 10:30]
| Headline     |   Time |
|--------------+--------|
| *Total time* | *4:45* |
|--------------+--------|
| Project A    |   2:45 |
| Project B    |   2:00 |
)"},
        {u":maxlevel 0", uR"(#+CAPTION: Clock summary at [2024-05-14 Tue 10:30]
| Headline     | Time   |
|--------------+--------|
| *Total time* | *4:45* |
|--------------+--------|
)"},
        {u":maxlevel 3 :tcolumns 1", uR"(#+CAPTION: Clock summary at [2024-05-14 Tue 10:30]
| Headline     |   Time |
|--------------+--------|
| *Total time* | *4:45* |
|--------------+--------|
| Project A    |   2:45 |
| \_  Task 1   |   1:15 |
| \_    Detail |   0:45 |
| Project B    |   2:00 |
)"},
        {u":properties (\"Effort\") :tags t", uR"(#+CAPTION: Clock summary at [2024-05-14 Tue 10:30]
| Tags | Effort | Headline     |   Time |      |
|------+--------+--------------+--------+------|
|      |        | *Total time* | *4:45* |      |
|------+--------+--------------+--------+------|
|      |        | Project A    |   2:45 |      |
|      |   1:00 | \_  Task 1   |        | 1:15 |
| work |        | Project B    |   2:00 |      |
)"},
        {u":formula \"$2=vsum(@2..@>)\"", uR"(#+CAPTION: Clock summary at [2024-05-14 Tue 10:30]
| Headline     |   Time |      |
|--------------+--------+------|
| *Total time* | *4:45* |      |
|--------------+--------+------|
| Project A    |   2:45 |      |
| \_  Task 1   |        | 1:15 |
| Project B    |   2:00 |      |
#+TBLFM: $2=vsum(@2..@>)
)"},
        {u":formula %", uR"(#+CAPTION: Clock summary at [2024-05-14 Tue 10:30]
| Headline     |   Time |      |     % |
|--------------+--------+------+-------|
| *Total time* | *4:45* |      | 100.0 |
|--------------+--------+------+-------|
| Project A    |   2:45 |      |  57.9 |
| \_  Task 1   |        | 1:15 |  26.3 |
| Project B    |   2:00 |      |  42.1 |
)"},
        {u":step day :tstart \"<2024-05-12>\" :tend \"<2024-05-15>\"", uR"(
Daily report: [2024-05-12 Sun]
| Headline     | Time   |
|--------------+--------|
| *Total time* | *0:00* |

Daily report: [2024-05-13 Mon]
| Headline     | Time   |      |
|--------------+--------+------|
| *Total time* | *0:30* |      |
|--------------+--------+------|
| Project A    | 0:30   |      |
| \_  Task 1   |        | 0:30 |

Daily report: [2024-05-14 Tue]
| Headline     | Time   |
|--------------+--------|
| *Total time* | *1:30* |
|--------------+--------|
| Project A    | 1:30   |
)"},
        // The first week runs from Wednesday to Sunday and is empty.
        {u":step week :tstart \"<2024-05-01>\" :tend \"<2024-05-15>\" :stepskip0 t", uR"(
Weekly report starting on: [2024-05-06 Mon]
| Headline     | Time   |
|--------------+--------|
| *Total time* | *2:00* |
|--------------+--------|
| Project B    | 2:00   |

Weekly report starting on: [2024-05-13 Mon]
| Headline     | Time   |      |
|--------------+--------+------|
| *Total time* | *2:00* |      |
|--------------+--------+------|
| Project A    | 2:00   |      |
| \_  Task 1   |        | 0:30 |
)"},
    };
    // Compared as UTF-8 so that a failure prints a readable table, with the parameters as its
    // label.
    for (const auto& c : cases)
        EXPECT_EQ(utf8(table(c.parameters)), utf8(c.expected)) << utf8(c.parameters);
}

TEST(ClockTableUpdate, KeepsTheOldFormulaAndReportsNegativeClocks) {
    // The reversed clock makes the message appear, and the formula line in lower case must survive
    // the update while the old table row goes.
    const std::u16string text = u"#+BEGIN: clocktable :maxlevel 1\n| old |\n#+tblfm: $2=1\n#+END:\n* A\n"
                                u"CLOCK: [2024-05-14 Tue 09:00]--[2024-05-14 Tue 08:00] => -1:00\n"
                                u"CLOCK: [2024-05-14 Tue 09:00]--[2024-05-14 Tue 10:00] =>  1:00\n";
    const auto shared = std::make_shared<const std::u16string>(text);
    // Built by hand instead of through runAt, because the effects of the step are checked as well
    // as its text.
    const EditContext context(1, shared, parseDocument(text), {{3, 3}}, tuesday, CalendarContext::utc(), {},
                              {}, EditingOptions::org());
    const auto step = UpdateDynamicBlock().run(context);
    ASSERT_TRUE(step.editResult());
    // The formula line is kept as written, below the new table. The reversed clock counts as zero,
    // so the total is 1:00 and not 0:00.
    EXPECT_EQ(utf8(applyEdits(text, step.editResult()->edits)), utf8(uR"(#+BEGIN: clocktable :maxlevel 1
#+CAPTION: Clock summary at [2024-05-14 Tue 10:30]
| Headline     | Time   |
|--------------+--------|
| *Total time* | *1:00* |
|--------------+--------|
| A            | 1:00   |
#+tblfm: $2=1
#+END:
)" + text.substr(text.find(u"* A"))));
    // The message is the only effect, and it uses the singular for one line.
    ASSERT_EQ(step.editResult()->effects.size(), 1u);
    EXPECT_EQ(step.editResult()->effects[0],
              Effect::message(u"1 clock line ends before it starts and counts as zero"));
}

TEST(ClockTableUpdate, Scopes) {
    // A block inside the level-3 heading: subtree, tree (top level) and tree2.
    const auto detail = projects.find(u"*** Detail\n") + 11;
    auto scoped = [&](std::u16string_view scope) {
        // A copy for each call, because the block's text is inserted into it.
        std::u16string text = projects;
        text.insert(detail,
                    u"#+BEGIN: clocktable :maxlevel 3 :scope " + std::u16string(scope) + u"\n#+END:\n");
        const auto out = runAt(UpdateDynamicBlock(), text, static_cast<std::int64_t>(detail) + 3);
        if (out.starts_with(u"failed: ")) return utf8(out);
        // Drops the caption and header, which are the same for the scopes compared here.
        const auto total = out.find(u"*Total time*");
        return utf8(out.substr(total, out.find(u"#+END:") - total));
    };
    // Only the heading that holds the block is counted, but it keeps its level: its time stands in
    // the third column, and the second is empty.
    EXPECT_EQ(scoped(u"subtree"), "*Total time* | *0:45* |   |      |\n"
                                  "|--------------+--------+---+------|\n"
                                  "| \\_    Detail |        |   | 0:45 |\n");
    // The scope widens to the ancestor at level 2, Task 1, with 30 minutes of its own and 45 from
    // Detail.
    EXPECT_EQ(scoped(u"tree2"),
              "*Total time* | *1:15* |      |      |\n|--------------+--------+------+------|\n"
              "| \\_  Task 1   |        | 1:15 |      |\n| \\_    Detail |        |      | 0:45 |\n");
    // The whole top-level tree around the block, so Project A's full 2:45 and nothing of Project
    // B.
    const auto tree = scoped(u"tree");
    EXPECT_NE(tree.find("*2:45*"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("Project B"), std::string::npos) << tree;
    EXPECT_EQ(scoped(u"tree1"), tree);
    EXPECT_EQ(scoped(u"branch"), "failed: Unknown scope: branch");
    // The helper puts the block before the first heading, so there is no subtree to take.
    EXPECT_EQ(utf8(table(u":scope subtree")), "failed: Before first headline");
    // One element that isn't a string makes the whole list unknown, even though the first one
    // could be a file name.
    EXPECT_EQ(utf8(table(u":scope (\"a.org\" 3)")), "failed: Unknown scope: (\"a.org\" 3)");
}

TEST(ClockTableUpdate, FileScopes) {
    // The process id is part of the name, so test processes running at the same time don't share
    // or delete each other's files.
    const auto folder =
        std::filesystem::temp_directory_path() / ("quivane-clocktable-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "notes");
    auto write = [&](const std::string& name, const std::string& text) {
        // Binary mode writes the bytes as given, without changing line ends on some platforms.
        std::ofstream(folder / name, std::ios::binary) << text;
    };
    write("notes/b.org",
          "#+TITLE: Work\n* B\nCLOCK: [2024-05-14 Tue 08:00]--[2024-05-14 Tue 09:00] =>  1:00\n");
    write("notes/a.org", "* A\nCLOCK: [2024-05-14 Tue 08:00]--[2024-05-14 Tue 08:30] =>  0:30\n");
    // This file and the next two must not be read: a hidden one, one with another extension and
    // one that isn't valid UTF-8. Their hours would show in the totals.
    write("notes/.hidden.org", "* H\nCLOCK: => 5:00\n");
    write("notes/c.txt", "* C\nCLOCK: => 5:00\n");
    write("notes/bad.org", "* X\nCLOCK: => 1:00\n\xff\n");
    write("main.org_archive", "* Old\nCLOCK: => 0:15\n");
    const std::u16string base = utf8ToUtf16(folder.string());
    EditingOptions options = EditingOptions::org();
    // The file main.org is never written to disk; only its archive is. Its rows can therefore come
    // only from the text of the buffer.
    options.filePath = base + u"/main.org";
    options.agendaFiles =
        std::vector<std::u16string>{base + u"/main.org", base + u"/notes/a.org", base + u"/missing.org"};

    // A folder in a list scope: its visible .org files in name order.
    const std::u16string body = u"* Live\nCLOCK: => 0:10\n";
    // The relative folder is resolved from the folder of the current file. The total of 1:30 is
    // a.org's 0:30 and b.org's 1:00, and the buffer's own 0:10 isn't in the list.
    const auto listed = utf8(table(u":scope (\"notes/\") :maxlevel 1", body, options));
    // The caption line is skipped, so only the table itself is compared.
    EXPECT_EQ(listed.substr(listed.find('\n') + 1), R"(| File  | Headline         | Time   |
|-------+------------------+--------|
|       | ALL *Total time* | *1:30* |
|-------+------------------+--------|
| a.org | *File time*      | *0:30* |
|       | A                | 0:30   |
|-------+------------------+--------|
| b.org | *File time*      | *1:00* |
|       | B                | 1:00   |
)");
    // The file column shows the title from the file's #+TITLE line instead of its name.
    const auto titled = utf8(table(u":scope (\"notes/b.org\") :filetitle t", body, options));
    EXPECT_NE(titled.find("| Work | *File time*      | *1:00* |"), std::string::npos) << titled;
    // The agenda files: the live buffer for the current file, missing files skipped.
    const auto agenda = utf8(table(u":scope agenda :fileskip0 t", body, options));
    EXPECT_NE(agenda.find("| main.org | *File time*      | *0:10* |"), std::string::npos) << agenda;
    EXPECT_NE(agenda.find("| a.org    | *File time*      | *0:30* |"), std::string::npos) << agenda;
    // Searching for "File" covers both the column's header and the rows with a file's time.
    const auto hidden = utf8(table(u":scope agenda :hidefiles t", body, options));
    EXPECT_EQ(hidden.find("File"), std::string::npos) << hidden;
    // The file and its archive: one table each, no file rows.
    const auto archives = utf8(table(u":scope file-with-archives", body, options));
    // The buffer's 0:10 and the 0:15 from the archive on disk are added into one total.
    EXPECT_NE(archives.find("*0:25*"), std::string::npos) << archives;
    EXPECT_EQ(archives.find("File"), std::string::npos) << archives;
    // The checks above don't end the test when they fail, so the folder is removed in that case
    // too.
    std::filesystem::remove_all(folder);
}

TEST(ClockTableUpdate, StepFailures) {
    // Steps need a range to divide, so a step without a block or start and end is refused.
    EXPECT_EQ(utf8(table(u":step day")),
              "failed: Clocktable `:step' can only be used with `:block' or `:tstart', `:tend'");
    EXPECT_EQ(utf8(table(u":step fortnight :block thisweek")),
              "failed: Unknown `:step' specification: fortnight");
    // The first weekday runs from 0 to 6, and 8 is refused rather than wrapped round. The first
    // day of the month is checked the same way below.
    EXPECT_EQ(utf8(table(u":step week :block thismonth :wstart 8")),
              "failed: Clocktable `:wstart' must be a weekday from 0 (Sunday) to 6, not 8");
    EXPECT_EQ(utf8(table(u":step month :block thisyear :mstart 0")),
              "failed: Clocktable `:mstart' must be a day of the month from 1 to 31, not 0");
    // A step of nil means no steps: the result starts with the usual caption instead of a report
    // line. The 51 units reach just past the date, up to the comma before the range.
    EXPECT_EQ(utf8(table(u":step nil :block today :maxlevel 1")).substr(0, 51),
              "#+CAPTION: Clock summary at [2024-05-14 Tue 10:30],");
}

TEST(DynamicBlocks, FindingAndUpdating) {
    auto update = [](const std::u16string& fixture) {
        // The caret is taken out of the fixture first, so the command sees the plain text and an
        // offset.
        const auto m = unmark(fixture);
        return utf8(runAt(UpdateDynamicBlock(), m.text, m.selection.at(0).start));
    };
    // BEGIN in mixed case isn't recognised as the start of a block. Block names are matched by
    // case too, as the ClockTable case below shows.
    EXPECT_EQ(update(u"#+Begin: clocktable|\n#+END:\n"), "failed: Not at a dynamic block");
    EXPECT_EQ(update(u"#+BEGIN: myblock|\n#+END:\n"),
              "failed: Dynamic blocks named myblock aren't supported");
    EXPECT_EQ(update(u"#+BEGIN: ClockTable|\n#+END:\n"),
              "failed: Dynamic blocks named ClockTable aren't supported");
    // There are no headings here, yet the block is still written, with the widths, the header and
    // a rule.
    EXPECT_EQ(update(u"#+BEGIN: columnview|\n#+END:\n"),
              "#+BEGIN: columnview\n| <25> |      | <3>      |      |\n| ITEM | TODO | PRIORITY | TAGS |\n"
              "|------+------+----------+------|\n#+END:\n");
    // A missing END line never reaches another block's end.
    EXPECT_EQ(update(u"#+BEGIN: clocktable|\nnotes\n#+begin_src sh\nls\n#+end_src\n* H\n#+END:\n"),
              "failed: Dynamic block not terminated");
    // A second BEGIN line before any END leaves the first block open, so the END isn't taken as
    // its own.
    EXPECT_EQ(update(u"#+BEGIN: myblock|\n#+BEGIN: other\n#+END:\n"), "failed: Dynamic block not terminated");
    // The block has no END line, so the caret in its text isn't inside a block at all.
    EXPECT_EQ(update(u"#+BEGIN: myblock\ntext|\n"), "failed: Not at a dynamic block");
    // An END line without its colon closes it; the caret on the END line finds it.
    EXPECT_EQ(update(u"#+BEGIN: myblock\nold\n#+end|\n"),
              "failed: Dynamic blocks named myblock aren't supported");
    // The block ends with its END line; the line right after it is outside.
    EXPECT_EQ(update(u"#+BEGIN: myblock\n#+END:\n|after\n"), "failed: Not at a dynamic block");

    // Replacing indents like the BEGIN line and aligns the table.
    auto buffer = bufferFor(u"  #+BEGIN: x\n old\n#+END:\nrest\n");
    // The short rule grows to the table's width, plain text is indented as well, and the END line
    // takes the BEGIN line's indentation.
    replaceDynamicBlockContent(*buffer, 0, u"|a|bb|\n|-\ntext", false, false);
    EXPECT_EQ(buffer->text(), u"  #+BEGIN: x\n  | a | bb |\n  |---+----|\n  text\n  #+END:\nrest\n");
    buffer = bufferFor(u"#+BEGIN: x\n#+END:\n");
    // The block's name x has no writer, so the update throws. The replacement that follows shows
    // that the block was left intact.
    EXPECT_THROW(updateDynamicBlock(*buffer, 3), EmacsBuffer::UserError);
    // An empty block has no line to replace, so the content is put in as a new line before END.
    replaceDynamicBlockContent(*buffer, 0, u"new", false, false);
    EXPECT_EQ(buffer->text(), u"#+BEGIN: x\nnew\n#+END:\n");
}

TEST(DynamicBlocks, CreateAndTheClockReportCommand) {
    auto buffer = bufferFor(u"text|\n");
    // The caret's line has text, so the block starts on a new line, and the returned offset 5 is
    // the start of that BEGIN line.
    EXPECT_EQ(createDynamicBlock(*buffer, u"clocktable"), 5);
    EXPECT_EQ(buffer->text(), u"text\n#+BEGIN: clocktable\n\n#+END:\n\n");
    buffer = bufferFor(u"    |\n");
    // A line of blanks only is used for the block itself: its four blanks become the indentation
    // of both lines, and the offset is the start of that line.
    EXPECT_EQ(createDynamicBlock(*buffer, u"x"), 0);
    EXPECT_EQ(buffer->text(), u"    #+BEGIN: x\n\n    #+END:\n\n");

    // The added line puts the caret before the first heading, where the new block gets the scope
    // file. Inside an entry, as further below, it gets the scope subtree.
    const std::u16string preamble = u"Notes\n" + projects;
    const auto inserted = runAt(ClockReportTable(), preamble, 2);
    EXPECT_TRUE(
        inserted.starts_with(u"Notes\n#+BEGIN: clocktable :scope file :maxlevel 2\n#+CAPTION: Clock summary"))
        << utf8(inserted);
    EXPECT_NE(inserted.find(u"| *Total time* | *4:45* |"), std::u16string::npos);
    const auto inEntry =
        runAt(ClockReportTable(), projects, static_cast<std::int64_t>(projects.find(u"Project B")));
    EXPECT_NE(inEntry.find(u"#+BEGIN: clocktable :scope subtree :maxlevel 2\n"), std::u16string::npos);
    // The subtree of Project B alone, so 2:00 instead of the file's 4:45.
    EXPECT_NE(inEntry.find(u"| *Total time* | *2:00* |"), std::u16string::npos) << utf8(inEntry);
    // Inside an existing clocktable: updated in place, through C-c C-c too.
    const std::u16string existing = u"#+BEGIN: clocktable :block today\nold\n#+END:\n" + projects;
    // The first line takes 33 units and "old" 4, so offset 40 lies in the END line, which still
    // belongs to the block.
    const auto updated = runAt(ClockReportTable(), existing, 40);
    EXPECT_EQ(updated.find(u"old"), std::u16string::npos);
    // The search starts after the first "#+BEGIN", so a hit would mean that a second block had
    // been inserted.
    EXPECT_EQ(updated.find(u"#+BEGIN", 5), std::u16string::npos);
    EXPECT_EQ(runAt(CtrlCCtrlC(), existing, 5), updated);
}

TEST(SetEffortCommand, PromptsAndWrites) {
    // The heading A writes its property in capitals and takes its choices from the file. B has
    // choices of its own, and C below it has none.
    const std::u16string text =
        u"#+PROPERTY: Effort_ALL 0:10 0:30 1:00\n* A\n:PROPERTIES:\n:EFFORT: 1:00\n:END:\n"
        u"* B\n:PROPERTIES:\n:Effort_ALL: 1:00 2:00\n:END:\n** C\n";
    const auto shared = std::make_shared<const std::u16string>(text);
    auto prompt = [&](std::u16string_view heading) {
        const auto caret = static_cast<std::int64_t>(text.find(heading));
        // No answers are passed, so the command stops at its prompt, or fails before it.
        const EditContext context(1, shared, parseDocument(text), {{caret, caret}}, tuesday,
                                  CalendarContext::utc(), {}, {}, EditingOptions::org());
        return SetEffort().run(context);
    };
    const auto a = prompt(u"* A");
    ASSERT_TRUE(a.promptValue());
    EXPECT_EQ(a.promptValue()->message, u"Effort:");
    // The current effort is found although its name is written in capitals, and it becomes the
    // prompt's first value.
    EXPECT_EQ(a.promptValue()->initial, u"1:00");
    EXPECT_EQ(a.promptValue()->choices, (std::vector<std::u16string>{u"0:10", u"0:30", u"1:00"}));
    // Choices are inherited: C gets those of its parent B, which win over the file's.
    EXPECT_EQ(prompt(u"** C").promptValue()->choices, (std::vector<std::u16string>{u"1:00", u"2:00"}));
    EXPECT_EQ(*prompt(u"#+PROPERTY").failureMessage(), u"Before first headline");
    // With the answer passed in, the command goes straight to the edit. The blanks around the
    // answer are removed, and a drawer is created because the entry has none.
    EXPECT_EQ(
        runAt(SetEffort(), u"* A\nbody\n", 2, EditingOptions::org(), tuesday, {{u"effort", u"  0:30 "}}),
        u"* A\n:PROPERTIES:\n:Effort:   0:30\n:END:\nbody\n");
    // The name is given in lower case but still matches Effort_ALL.
    EXPECT_EQ(SetEffort::fileProperty(text, u"effort_all"), u"0:10 0:30 1:00");
}

// The effort's prompt reads the entry's lines and the file's "#+" lines:
// beside a line of 300,000 units, before the entry, in its body or after
// its drawer, nothing runs out of time, the prompt and the written effort
// are the usual ones, LF and CR LF.
TEST(SetEffortCommand, BesideAHugeLine) {
    const std::u16string huge = wordsLine(300000);
    const SetEffort effort;
    // The same command runs twice on each text: without an answer it must stop at the prompt, and
    // with this one it must return an edit.
    ContextOptions answered;
    answered.answers[u"effort"] = u"2:00";
    for (const std::u16string& lf :
         {u"#+PROPERTY: Effort_ALL 0:10 0:30\n* Heading|\n" + huge + u"\n* Next\n",
          u"* Heading|\n:PROPERTIES:\n:Effort: 1:00\n:END:\n" + huge + u"\n",
          huge + u"\n* Heading|\n:PROPERTIES:\n:Effort: 1:00\n:END:\nbody\n#+PROPERTY: Effort_ALL 1:00 2:00\n"})
        for (const std::u16string& text : {lf, toCRLF(lf)}) {
            const CommandStep prompt = stepInBriefMatches(effort, text);
            EXPECT_TRUE(prompt.promptValue()) << ::testing::PrintToString(prompt);
            EXPECT_TRUE(stepInBriefMatches(effort, text, answered).editResult());
        }
}

TEST(ClockTableUpdate, LinksCompactLevelsAndMatches) {
    EditingOptions options = EditingOptions::org();
    // The links in the table name the file, so the options need a path.
    options.filePath = u"/notes/work.org";
    const std::u16string body =
        u"* Write report [2/5] :work:\nCLOCK: => 1:00\n** COMMENT Draft\nCLOCK: => 0:30\n"
        u"* Other\nCLOCK: => 0:15\n";
    const auto linked = utf8(table(u":link t :maxlevel 1", body, options));
    // The counter "[2/5]" and the tag are left out of both the link's target and its text.
    EXPECT_NE(linked.find("[[file:/notes/work.org::*Write report][Write report]]"), std::string::npos)
        << linked;
    // Compact puts the times of all levels into one column and leaves out the level column, even
    // though :level t asks for it. The word COMMENT is dropped from the title.
    const auto compact = utf8(table(u":compact t :level t", body, options));
    EXPECT_NE(compact.find("| \\_  Draft          |   0:30 |"), std::string::npos) << compact;
    EXPECT_EQ(compact.find("| L "), std::string::npos) << compact;
    const auto levels = utf8(table(u":level t", body, options));
    EXPECT_NE(levels.find("| L | Headline"), std::string::npos) << levels;
    EXPECT_NE(levels.find("| 2 | \\_  Draft"), std::string::npos) << levels;
    // Only headings tagged work count, with their ancestors.
    const auto matched = utf8(table(u":match \"work\"", body, options));
    // Draft has no tag of its own but inherits work from its parent, so 1:00 and 0:30 both count.
    EXPECT_NE(matched.find("*1:30*"), std::string::npos) << matched;
    EXPECT_EQ(matched.find("Other"), std::string::npos) << matched;
}

TEST(ClockTableUpdate, CRLFDocuments) {
    auto crlf = [](std::u16string_view text) {
        std::u16string out;
        for (char16_t c : text) {
            if (c == u'\n') out += u'\r';
            out += c;
        }
        return out;
    };
    const std::u16string lf = u"#+BEGIN: clocktable :maxlevel 1\n#+END:\n" + projects;
    // The expected text comes from the run with plain line feeds, so the test compares the two
    // runs and not a fixed table. Offset 3 comes before the first line end and means the same
    // place in both texts.
    const auto expected = runAt(UpdateDynamicBlock(), lf, 3);
    EXPECT_EQ(utf8(runAt(UpdateDynamicBlock(), crlf(lf), 3)), utf8(crlf(expected)));
}

TEST(ClockTableSums, DaylightSavingDays) {
    const auto berlin = CalendarContext::inZone(u"Europe/Berlin");
    ASSERT_TRUE(berlin);
    // The clock lines cross the days on which Berlin changes its clocks. In spring 02:00 jumps to
    // 03:00, so 01:30 to 03:30 is one hour; in autumn the hour from 02:00 is repeated, so the same
    // times make three.
    const std::u16string text = u"* Spring\nCLOCK: [2024-03-31 Sun 01:30]--[2024-03-31 Sun 03:30] =>  1:00\n"
                                u"* Autumn\nCLOCK: [2024-10-27 Sun 01:30]--[2024-10-27 Sun 03:30] =>  3:00\n"
                                u"* Plain\nCLOCK: [2024-04-01 Mon 08:00]--[2024-04-01 Mon 09:15] =>  1:15\n";
    const auto sums =
        ClockTable::sum(text, {0, std::int64_t(text.size())}, std::nullopt, std::nullopt, *berlin);
    // The rows are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(sums.rows.size(), 3u);
    EXPECT_EQ(sums.rows[0].minutes, 60);
    EXPECT_EQ(sums.rows[1].minutes, 180);
    // An ordinary day as a check: 08:00 to 09:15 is 75 minutes in any zone without a change in
    // between.
    EXPECT_EQ(sums.rows[2].minutes, 75);
}
