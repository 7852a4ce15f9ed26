/*
 * Checks where captured text lands in an Org file, and how it is reshaped on the way, by comparing
 * whole resulting files with literals. Most tests go through run, which builds a template from a
 * kind, a target and options, calls Capture::placement and flattens the result into an Outcome
 * holding either text and start or a failure message. The clock and time zone are fixed, so date
 * headings come out the same on every run. Heading motion, scheduling and CR LF output are tested
 * by calling Capture or EmacsBuffer directly. Tests share no mutable state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include "OrgCore/Capture/Capture.h"
#include "OrgCore/Parser/Settings.h"
#include "tests/LineEndTesting.h"
#include "tests/OrgCore/Capture/CaptureTesting.h"

using namespace quivane;
using namespace quivane::CaptureTesting;
using Kind = CaptureTemplate::Kind;
using Target = CaptureTemplate::Target;
using Options = CaptureTemplate::Options;
using TreeType = CaptureTemplate::TreeType;

namespace {

// Either failure is set and text stays empty with start at -1, or text and start are filled and
// failure stays empty. A test can therefore compare one field without first asking which case it
// got.
struct Outcome {
    std::string text;
    std::int64_t start = -1;
    std::string failure;
};

// The target is taken by value and moved into the template. The file literal goes through
// fixtureText on the way in and resultText on the way out, so tests can write plain LF literals on
// both sides.
Outcome run(Kind kind, Target target, std::u16string_view filled, std::u16string_view file,
            Options options = {}, Instant now = fixedNow()) {
    const CaptureTemplate t(u"k", u"K", kind, std::move(target), u"", false, options);
    auto r = Capture::placement(filled, t, quivane::testing::fixtureText(file), OrgSettings::defaults(), now,
                                berlin());
    Outcome o;
    if (auto* f = std::get_if<Capture::Failure>(&r)) {
        o.failure = utf8(f->message());
        return o;
    }
    const auto& placed = std::get<Capture::Placed>(r);
    o.text = utf8(quivane::testing::resultText(placed.text));
    // The start refers to placed.text as returned, before resultText, so it must be mapped with
    // that same string. The mapped value counts a line end as one character, which lets expected
    // offsets be counted directly in the literals.
    o.start = quivane::testing::lfOffset(placed.text, placed.start);
    return o;
}

Target headline(std::u16string h) {
    return Target::Headline{u"f.org", std::move(h)};
}
Target outline(std::vector<std::u16string> p) {
    return Target::Outline{u"f.org", std::move(p)};
}
Target fileTarget() {
    return Target::File{u"f.org"};
}

Options prepending() {
    Options o;
    o.prepend = true;
    return o;
}

} // namespace

// Offsets in the buffer: "* A" at 0, "**bold" at 9, "** B" at 16, "*** C" at 21, "** D" at 27, "*
// E" at 32, length 36. Stars without a following space do not make a heading.
TEST(CaptureMotion, NextHeadingAndEndOfSubtree) {
    EmacsBuffer b(std::u16string(u"* A\ntext\n**bold\n** B\n*** C\n** D\n* E\n"), 0, OrgSettings::defaults());
    Capture::nextHeading(b);
    EXPECT_EQ(b.point(), 16); // "** B", not "* A" at point nor "**bold"
    Capture::endOfSubtree(b, 16);
    EXPECT_EQ(b.point(), 27); // "** D": "*** C" is passed over
    // Offset 33 lies inside the "* E" line, not at its start, and still selects that subtree. With
    // no later heading the end is the end of the buffer.
    Capture::endOfSubtree(b, 33);
    EXPECT_EQ(b.point(), b.length());
    // Starting from the middle of a heading line must skip that heading too, so the result is the
    // same 16 as from offset 0.
    b.setPoint(2);
    Capture::nextHeading(b);
    EXPECT_EQ(b.point(), 16);
    EmacsBuffer single(std::u16string(u"* Only\nbody\n"), 0, OrgSettings::defaults());
    Capture::nextHeading(single);
    EXPECT_EQ(single.point(), single.length());
}

// The whole tree is shifted so that its top heading sits one level below the target, or at level 1
// for a file target. "** X" with child "*** Y" becomes "* X" and "** Y" at file level, but stays
// as it is under the level 1 heading A. Text without any heading becomes one, with its first line
// as the title.
TEST(CaptureEntry, MakesTreesAndShiftsLevels) {
    struct Case {
        Target target;
        std::u16string_view filled;
        std::u16string_view file;
        std::string expected;
    } cases[] = {
        {fileTarget(), u"Buy milk\nsecond line\n", u"", "* Buy milk\nsecond line\n"},
        {headline(u"B"), u"Buy milk\n", u"* A\n** B\n", "* A\n** B\n*** Buy milk\n"},
        {headline(u"A"), u"** X\n*** Y\n", u"* A\n", "* A\n** X\n*** Y\n"},
        {fileTarget(), u"** X\n*** Y\n", u"", "* X\n** Y\n"},
        {headline(u"A"), u"* X\n", u"* A\n** old\n*** deep\n* Z\n", "* A\n** old\n*** deep\n** X\n* Z\n"},
    };
    for (const auto& c : cases) {
        const auto o = run(Kind::entry, c.target, c.filled, c.file);
        // After a failed placement the text is empty, so the failure message is printed as well to
        // show why the comparison broke.
        EXPECT_EQ(o.text, c.expected) << utf8(c.filled) << o.failure;
    }
    // The second heading is above the first, so the text is not a single tree.
    EXPECT_EQ(run(Kind::entry, fileTarget(), u"** X\n* Y\n", u"").failure,
              "Template is not a valid Org entry or tree");
    // Plain text before a heading is refused, although text with no heading at all is accepted and
    // turned into an entry.
    EXPECT_EQ(run(Kind::entry, fileTarget(), u"text\n* Y\n", u"").failure,
              "Template is not a valid Org entry or tree");
}

// Prepending under a heading puts the entry after the body but before the first child, so the body
// stays with its own heading. Appending puts it after the last child. At file level, prepending
// goes before the first heading and leaves the intro text on top.
TEST(CaptureEntry, PrependAndAppendPositions) {
    const std::u16string_view file = u"Intro line\nmore\n* A\nbody\n** child\n* B\n";
    EXPECT_EQ(run(Kind::entry, headline(u"A"), u"* N\n", file, prepending()).text,
              "Intro line\nmore\n* A\nbody\n** N\n** child\n* B\n");
    EXPECT_EQ(run(Kind::entry, headline(u"A"), u"* N\n", file).text,
              "Intro line\nmore\n* A\nbody\n** child\n** N\n* B\n");
    const auto top = run(Kind::entry, fileTarget(), u"* N\n", file, prepending());
    EXPECT_EQ(top.text, "Intro line\nmore\n* N\n* A\nbody\n** child\n* B\n");
    // "Intro line" and "more" with their line ends take 11 + 5 characters, so the new heading
    // starts at 16.
    EXPECT_EQ(top.start, 16);
}

TEST(CaptureEntry, BlankLinesFollowTheNeighbours) {
    // Appended at the end after blank-separated headings: one blank line.
    const auto end = run(Kind::entry, fileTarget(), u"* New\n", u"* A\n\n* B\nbody");
    EXPECT_EQ(end.text, "* A\n\n* B\nbody\n\n* New\n");
    // The start is that of the entry itself, past the blank line added before it: 4 + 1 + 4 + 5 +
    // 1 = 15, where the 5 includes the line end added after "body".
    EXPECT_EQ(end.start, 15);
    // Just before a following heading: none, and the blank line there goes.
    EXPECT_EQ(run(Kind::entry, headline(u"A"), u"* New\n", u"* A\ntext\n\n* B\n").text,
              "* A\ntext\n** New\n* B\n");
    Options spaced;
    // An explicit count applies on both sides of the entry and overrides what the neighbouring
    // headings suggest.
    spaced.emptyLines = 1;
    EXPECT_EQ(run(Kind::entry, headline(u"A"), u"* New\n", u"* A\ntext\n* B\n", spaced).text,
              "* A\ntext\n\n** New\n\n* B\n");
    // A count above the limit fails the whole capture with a message; it is not cut down to 1000.
    Options flood;
    flood.emptyLinesAfter = 5000;
    EXPECT_EQ(run(Kind::entry, fileTarget(), u"* New\n", u"", flood).failure,
              "The template asks for 5000 empty lines; at most 1000 are allowed.");
}

// Prepended text goes below the planning line and the property drawer, because Org recognises
// these only directly under the heading. Appended text ends the body, before the first child,
// since after "** child" it would belong to that child.
TEST(CapturePlain, PlacesAfterMetaDataOrBeforeChildren) {
    const std::u16string_view file =
        u"* A\nSCHEDULED: <2024-05-06 Mon>\n:PROPERTIES:\n:ID: x\n:END:\nbody\n** child\n";
    EXPECT_EQ(run(Kind::plain, headline(u"A"), u"note", file, prepending()).text,
              "* A\nSCHEDULED: <2024-05-06 Mon>\n:PROPERTIES:\n:ID: x\n:END:\nnote\nbody\n** child\n");
    EXPECT_EQ(run(Kind::plain, headline(u"A"), u"note", file).text,
              "* A\nSCHEDULED: <2024-05-06 Mon>\n:PROPERTIES:\n:ID: x\n:END:\nbody\nnote\n** child\n");
    // An unterminated drawer sends prepended text to the end.
    EXPECT_EQ(run(Kind::plain, headline(u"A"), u"note", u"* A\n:LOGBOOK:\nx\n* B\n", prepending()).text,
              "* A\n:LOGBOOK:\nx\n* B\nnote\n");
    // Trailing blank lines of the text and of the file go; the count replaces them.
    Options after;
    after.emptyLinesAfter = 1;
    EXPECT_EQ(run(Kind::plain, headline(u"A"), u"note\n\n\n", u"* A\nbody\n\n\n* B\n", after).text,
              "* A\nbody\nnote\n\n* B\n");
}

// New items take the indentation of the list they join, on continuation lines too. A checkitem
// gains "[ ]" only if it has no box: "- buy milk" becomes "- [ ] buy milk", while "1. [X] done" is
// left alone.
TEST(CaptureItems, ListItems) {
    Options two;
    // Two blank lines end a list in Org, so a request for 2 yields only one between the new item
    // and its neighbour, and none before the next heading.
    two.emptyLines = 2;
    Options twoPrepend = two;
    twoPrepend.prepend = true;
    const std::u16string_view list = u"* H\nintro\n  - one\n    more of one\n  - two\n\n\nafter\n* Next\n";
    struct Case {
        Kind kind;
        Target target;
        std::u16string_view filled;
        std::u16string_view file;
        Options options;
        std::string expected;
    } cases[] = {
        {Kind::checkitem,
         headline(u"H"),
         u"buy milk\n",
         u"* H\n* Other\n",
         {},
         "* H\n- [ ] buy milk\n* Other\n"},
        {Kind::checkitem, headline(u"H"), u"- buy milk", u"* H\n", {}, "* H\n- [ ] buy milk\n"},
        {Kind::checkitem, headline(u"H"), u"1. [X] done", u"* H\n", {}, "* H\n1. [X] done\n"},
        {Kind::item, fileTarget(), u"* foo", u"text\n", {}, "text\n* foo\n"},
        {Kind::item,
         headline(u"H"),
         u"three\nsecond line",
         list,
         {},
         "* H\nintro\n  - one\n    more of one\n  - two\n  - three\n  second line\n\n\nafter\n* Next\n"},
        {Kind::item, headline(u"H"), u"zero", list, prepending(),
         "* H\nintro\n  - zero\n  - one\n    more of one\n  - two\n\n\nafter\n* Next\n"},
        {Kind::item, headline(u"H"), u"new", u"* H\n- a\n- b\n* N\n", two, "* H\n- a\n- b\n\n- new\n* N\n"},
        {Kind::item, headline(u"H"), u"new", u"* H\n- a\n- b\n* N\n", twoPrepend,
         "* H\n- new\n\n- a\n- b\n* N\n"},
        {Kind::item, fileTarget(), u"c", u"- a\n- b", {}, "- a\n- b\n- c\n"},
        {Kind::item, Target::Regexp{u"f.org", u"b$"}, u"x", u"- a\n- b\n- c\n\n- other list\n", prepending(),
         "- x\n- a\n- b\n- c\n\n- other list\n"},
    };
    // In the last case the regexp matches at "- b", in the middle of a list. The item is prepended
    // to the list containing the match, above "- a", and the other list is untouched.
    for (const auto& c : cases) {
        const auto o = run(c.kind, c.target, c.filled, c.file, c.options);
        EXPECT_EQ(o.text, c.expected) << utf8(c.filled) << o.failure;
    }
    const auto o = run(Kind::item, headline(u"H"), u"three", list);
    // The start is the beginning of the item's line, before its indentation: 4 + 6 + 8 + 16 + 8 =
    // 42.
    EXPECT_EQ(o.start, 42);
}

// Without a table under the heading, one is made with an empty header row and a rule. Without a
// line position, a row goes last, or with prepend below the header rule; a table with no rule gets
// it as first row.
TEST(CaptureItems, TableLines) {
    Options pos;
    struct Case {
        Target target;
        std::u16string_view filled;
        std::u16string_view file;
        // Roman numerals count rules and the signed number counts rows from there. "II+1" is the
        // first row below the second rule, and "I-1" the row just above the first. "I+0" also
        // lands just above the first rule.
        std::optional<std::u16string> linePos;
        bool prepend;
        std::string expected;
    } cases[] = {
        {headline(u"H"), u"a | b", u"* H\n| x | y |\n", std::nullopt, false, "* H\n| x | y |\n| a | b |\n"},
        {headline(u"H"), u"new", u"* H\ntext\n* I\n", std::nullopt, false,
         "* H\ntext\n|     |\n|-----|\n| new |\n* I\n"},
        {headline(u"H"), u"new", u"* H\n", std::nullopt, true, "* H\n|     |\n|-----|\n| new |\n"},
        {headline(u"H"), u"| 0 |", u"* H\n| h |\n|---|\n| 1 |\n| 2 |\n", std::nullopt, true,
         "* H\n| h |\n|---|\n| 0 |\n| 1 |\n| 2 |\n"},
        {headline(u"H"), u"| 9 |", u"* H\n| 1 |\n| 2 |\n", std::nullopt, true, "* H\n| 9 |\n| 1 |\n| 2 |\n"},
        {headline(u"H"), u"9", u"* H\n| h |\n|---|\n| 1 |\n|---|\n| 2 |\n", u"II+1", false,
         "* H\n| h |\n|---|\n| 1 |\n|---|\n| 9 |\n| 2 |\n"},
        {headline(u"H"), u"9", u"* H\n| h |\n|---|\n| 1 |\n", u"I-1", false,
         "* H\n| h |\n| 9 |\n|---|\n| 1 |\n"},
        {headline(u"H"), u"9", u"* H\n| h |\n|---|\n| 1 |\n", u"I+0", false,
         "* H\n| h |\n| 9 |\n|---|\n| 1 |\n"},
    };
    for (const auto& c : cases) {
        Options o;
        o.tableLinePos = c.linePos;
        o.prepend = c.prepend;
        const auto out = run(Kind::tableLine, c.target, c.filled, c.file, o);
        EXPECT_EQ(out.text, c.expected) << utf8(c.filled) << " " << out.failure;
    }
    // The table has one rule, so "II-1" names a missing one; "x+1" names no rule, and "I+1000000"
    // is far outside the table. Each fails with the specification quoted.
    for (std::u16string_view bad : {u"II-1", u"x+1", u"I+1000000"}) {
        pos.tableLinePos = std::u16string(bad);
        EXPECT_EQ(run(Kind::tableLine, headline(u"H"), u"9", u"* H\n| h |\n|---|\n| 1 |\n", pos).failure,
                  "Invalid table line specification \"" + utf8(bad) + "\"");
    }
}

// Inserting a row also recalculates the table. Here the row is appended below row 2, so the
// references stay, and @2$2 becomes 1 * 2 = 2 in place of 3.
TEST(CaptureItems, TableLineMovesFormulaReferences) {
    const auto o = run(Kind::tableLine, headline(u"H"), u"| b | 5 |",
                       u"* H\n| a | 1 |\n| c | 3 |\n#+TBLFM: @2$2=@1$2*2\n");
    EXPECT_EQ(o.text, "* H\n| a | 1 |\n| c | 2 |\n| b | 5 |\n#+TBLFM: @2$2=@1$2*2\n") << o.failure;
    EXPECT_EQ(o.start, 24);
    Options second;
    // The new row becomes row 2 and pushes a to row 3 and c to row 4, so @3$2=@2$2*2 must become
    // @4$2=@3$2*2. With the old references, the value of a would be overwritten by 5 * 2 = 10.
    second.tableLinePos = u"I+1";
    const auto moved =
        run(Kind::tableLine, headline(u"H"), u"| b | 5 |",
            u"* H\n| n | v |\n|---+---|\n| a | 1 |\n| c | 3 |\n#+TBLFM: @3$2=@2$2*2\n", second);
    EXPECT_EQ(moved.text,
              "* H\n| n | v |\n|---+---|\n| b | 5 |\n| a | 1 |\n| c | 2 |\n#+TBLFM: @4$2=@3$2*2\n")
        << moved.failure;
}

TEST(CaptureTargets, Headlines) {
    EXPECT_EQ(
        run(Kind::plain, headline(u"Tasks"), u"x", u"* Tasks for today\n** TODO [#A] Tasks :work:\n").text,
        "* Tasks for today\n** TODO [#A] Tasks :work:\nx\n");
    EXPECT_EQ(run(Kind::entry, headline(u"Tasks"), u"* New", u"").text, "* Tasks\n** New\n");
    EXPECT_EQ(run(Kind::entry, headline(u"Tasks"), u"* New", u"loose text").text,
              "loose text\n* Tasks\n** New\n");
    EXPECT_EQ(run(Kind::entry, headline(u"a.b"), u"* New", u"* axb\n").text, "* axb\n* a.b\n** New\n");
}

// Each step is searched within the subtree of the one before, and levels may be skipped: B at
// level 3 is found under A, so the entry gets level 4. Unlike a headline target, a missing step is
// an error. An empty path means the top level of the file.
TEST(CaptureTargets, OutlinePaths) {
    const std::u16string_view file = u"* A\n*** B\nunder\n* C\n** B\n";
    const auto found = run(Kind::entry, outline({u"A", u"B"}), u"* New\n", file);
    EXPECT_EQ(found.text, "* A\n*** B\nunder\n**** New\n* C\n** B\n");
    EXPECT_EQ(found.start, 16);
    EXPECT_EQ(run(Kind::entry, outline({u"A", u"X"}), u"* New\n", u"* A\n* X\n").failure,
              "Heading not found on outline path A/X");
    EXPECT_EQ(run(Kind::entry, outline({u"C", u"A"}), u"* New\n", file).failure,
              "Heading not found on outline path C/A");
    EXPECT_EQ(run(Kind::entry, outline({}), u"* New\n", u"* A\n").text, "* A\n* New\n");
}

TEST(CaptureTargets, DateTrees) {
    const auto top = run(Kind::entry, Target::DateTree{u"f.org", {}, TreeType::day()}, u"* Note\n", u"");
    EXPECT_EQ(top.text, "\n* 2024\n** 2024-05 May\n*** 2024-05-06 Monday\n**** Note\n");
    // The leading line end and the three date headings take 1 + 7 + 15 + 22 = 45 characters.
    EXPECT_EQ(top.start, 45);
    // A date tree that does not exist yet, under a heading found by its path.
    const auto nested = run(Kind::entry, Target::DateTree{u"f.org", {u"Journal"}, TreeType::week()},
                            u"* Note\n", u"* Journal\n* 2024\n* Other\n");
    // Only the Journal subtree is searched for the year, so the level 1 "* 2024" after it is not
    // reused. The dates start one level below Journal.
    EXPECT_EQ(nested.text,
              "* Journal\n** 2024\n*** 2024-W19\n**** 2024-05-06 Monday\n***** Note\n* 2024\n* Other\n");
    EXPECT_EQ(
        run(Kind::entry, Target::DateTree{u"f.org", {u"Missing"}, TreeType::day()}, u"* N", u"").failure,
        "Heading not found on outline path Missing");
}

TEST(CaptureTargets, IdsHeadingsClockAndRegexps) {
    const std::u16string_view file =
        u":PROPERTIES:\n:id: Top-1\n:END:\n* A\n:PROPERTIES:\n:ID: inner\n:END:\nbody\n";
    // IDs and the property name match without regard to case. This ID belongs to the drawer above
    // the first heading, so the entry goes in at level 1; the ID inside A gives level 2.
    EXPECT_EQ(run(Kind::entry, Target::Id{u"top-1"}, u"* N", file).text, std::string(utf8(file)) + "* N\n");
    EXPECT_EQ(run(Kind::entry, Target::Id{u"inner"}, u"* N", file).text, std::string(utf8(file)) + "** N\n");
    EXPECT_EQ(run(Kind::entry, Target::Id{u"gone"}, u"* N", file).failure, "Cannot find target ID \"gone\"");
    // The heading "* A" covers offsets 30 to 32, so 31 is accepted.
    EXPECT_EQ(
        run(Kind::plain, Target::Heading{u"f.org", quivane::testing::crlfOffset(file, 31)}, u"x", file).text,
        utf8(file) + "x\n");
    // Offset 34 starts the line after the heading, which counts as moved. So do 70, just past the
    // 69 characters of the file, and 700.
    EXPECT_EQ(run(Kind::plain, Target::Heading{u"f.org", quivane::testing::crlfOffset(file, 34)}, u"x", file)
                  .failure,
              "The clocked entry moved; try again");
    EXPECT_EQ(run(Kind::plain, Target::Heading{u"f.org", quivane::testing::crlfOffset(file, 70)}, u"x", file)
                  .failure,
              "The clocked entry moved; try again");
    EXPECT_EQ(run(Kind::plain, Target::Heading{u"f.org", 700}, u"x", file).failure,
              "The clocked entry moved; try again");
    EXPECT_EQ(run(Kind::plain, Target::Clock{}, u"x", file).failure, "No running clock");
    EXPECT_EQ(run(Kind::plain, Target::Regexp{u"f.org", u"nothing"}, u"x", file).failure,
              "No match for target regexp in file");
    // A match inside a body: entries go to the top level, plain text to the match.
    const std::u16string_view body = u"* A\nsome MARK here\n* B\n";
    EXPECT_EQ(run(Kind::entry, Target::Regexp{u"f.org", u"mark"}, u"* N", body).text,
              "* A\nsome MARK here\n* B\n* N\n");
    // The match ignores case, and plain text goes in right at its end, splitting the line there
    // with the rest of it kept below.
    EXPECT_EQ(run(Kind::plain, Target::Regexp{u"f.org", u"mark"}, u"x", body).text,
              "* A\nsome MARK\nx\n here\n* B\n");
    // The group is never closed. Only the prefix of the message is compared, since rfind with
    // position 0 can match nowhere but at the start.
    EXPECT_EQ(run(Kind::plain, Target::Regexp{u"f.org", u"\\(B"}, u"x", body)
                  .failure.rfind("Invalid target regexp: ", 0),
              0u);
}

// An entry is left alone if it already has a deadline or an active timestamp in its body, and so
// is text that is not a heading. An inactive CLOSED stamp does not count; SCHEDULED then joins
// that planning line.
TEST(CaptureSchedule, SchedulesUnscheduledEntries) {
    const std::int64_t day = Days::absolute(2024, 5, 6);
    struct Case {
        std::u16string_view text;
        std::int64_t cursor;
        std::string expected;
        // The cursor keeps its place in the text: the insertion is 28 characters, so a cursor at
        // 7, the start of "body", moves to 35. At 6, the end of the heading, it lies before the
        // insertion and stays.
        std::int64_t expectedCursor;
    } cases[] = {
        {u"* Task", 6, "* Task\nSCHEDULED: <2024-05-06 Mon>", 6},
        {u"* Task\nbody", 7, "* Task\nSCHEDULED: <2024-05-06 Mon>\nbody", 35},
        {u"* Task\n  CLOSED: [2024-05-01 Wed 10:00]\nbody", 45,
         "* Task\n  CLOSED: [2024-05-01 Wed 10:00] SCHEDULED: <2024-05-06 Mon>\nbody", 73},
        {u"* Task\nDEADLINE: <2024-05-09 Thu>\nbody", 40, "* Task\nDEADLINE: <2024-05-09 Thu>\nbody", 40},
        {u"* Task\nbody <2024-01-01 Mon>", 0, "* Task\nbody <2024-01-01 Mon>", 0},
        {u"Task", 0, "Task", 0},
    };
    for (const auto& c : cases) {
        const auto f = Capture::scheduling(c.text, c.cursor, day);
        EXPECT_EQ(utf8(f.text), c.expected);
        EXPECT_EQ(f.cursor, c.expectedCursor) << utf8(c.text);
    }
}

TEST(CaptureTargets, CRLFFilesGetCRLFLines) {
    // Every kind of capture into a CR LF file ends the lines it adds in CR
    // LF, finds its target as in an LF file and leaves no lone line feed.
    struct Case {
        Kind kind;
        Target target;
        std::u16string_view filled;
        std::u16string_view file;
        std::u16string_view expected;
    } cases[] = {
        {Kind::entry, headline(u"A"), u"* New\nbody\n", u"* A\r\ntext\r\n* B\r\n",
         u"* A\r\ntext\r\n** New\r\nbody\r\n* B\r\n"},
        {Kind::plain, headline(u"A"), u"note\nmore", u"* A\r\nbody\r\n\r\n\r\n* B\r\n",
         u"* A\r\nbody\r\nnote\r\nmore\r\n* B\r\n"},
        {Kind::item, headline(u"A"), u"new", u"* A\r\n- old\r\n", u"* A\r\n- old\r\n- new\r\n"},
        {Kind::tableLine, headline(u"A"), u"a | b", u"* A\r\n| x | y |\r\n",
         u"* A\r\n| x | y |\r\n| a | b |\r\n"},
        {Kind::entry, Target::DateTree{u"f.org", {}, TreeType::day()}, u"* Note\n",
         u"* 2024\r\n** 2024-05 May\r\n",
         u"* 2024\r\n** 2024-05 May\r\n*** 2024-05-06 Monday\r\n**** Note\r\n"},
    };
    for (const auto& c : cases) {
        const CaptureTemplate t(u"k", u"K", c.kind, c.target, u"", false, {});
        // Called without run and its conversions, so the comparison sees the exact line ends
        // produced.
        const auto r = Capture::placement(c.filled, t, c.file, OrgSettings::defaults(), fixedNow(), berlin());
        // ASSERT stops the test here, because std::get below would throw on a Failure.
        ASSERT_TRUE(std::holds_alternative<Capture::Placed>(r)) << utf8(c.filled);
        EXPECT_EQ(utf8(std::get<Capture::Placed>(r).text), utf8(c.expected)) << utf8(c.filled);
    }
}
