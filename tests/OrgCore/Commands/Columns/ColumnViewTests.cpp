/*
 * Checks column views from the bottom up: reading durations, compiling a format into specs,
 * summarising values, capturing rows from a document, and then the commands and dynamic blocks
 * built on these. A capture finds its root and format, fills one row per heading, sums values from
 * the deepest headings upward, and lists the properties whose stored value no longer equals its
 * summary. Updating a block writes those values back and then puts the table between the BEGIN and
 * END lines. Expected texts from the command helpers show the caret as "|". Times are fixed and
 * read in UTC, so ages and dates don't depend on the machine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "OrgCore/Commands/Clock/ClockTable.h"
#include "OrgCore/Commands/Clock/DynamicBlocks.h"
#include "OrgCore/Commands/Columns/ColumnEdit.h"
#include "OrgCore/Commands/Columns/ColumnView.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

using ColumnView::Spec;

// Keeps "no summary" apart from an empty one, which would otherwise print the same.
std::string text8(const std::optional<std::u16string>& v) { return v ? utf8(*v) : "(none)"; }

// A bare number is minutes, and units add up: "2d 1:30" is 2880 + 90 = 2970. A month is 30 days
// (43200) and a year 365.25 days (525960). Minutes after a colon need two digits but may pass 59,
// so "1:75" is 135. The colon part must come last, hence "1:30 2h" is refused. Blank text is 0,
// while unreadable text is nullopt; callers need the difference. Spaces, tabs and no-break spaces
// around the text are dropped, a line break isn't.
TEST(EffortText, Minutes) {
    const std::pair<std::u16string_view, std::optional<double>> cases[] = {
        {u"", 0},          {u" \t ", 0},       {u"1:30", 90},     {u"1:30:30", 90.5}, {u"0:05", 5},
        {u"100:00", 6000}, {u"1:75", 135},     {u"2h", 120},      {u"1.5h", 90},      {u"1.h", 60},
        {u"3 min", 3},     {u"1h 30min", 90},  {u"1h30min", 90},  {u"1w", 10080},     {u"1m", 43200},
        {u"1y", 525960},   {u"2d 1:30", 2970}, {u"1h 2:30", 210}, {u"1d2:30", 1590},  {u"90", 90},
        {u"1.5", 1.5},     {u"1.", 1},         {u"\u00a01:30\u00a0", 90},
        {u"1:5", {}},      {u"1:30:15:10", {}}, {u":30", {}},     {u"2H", {}},        {u"2 hours", {}},
        {u"5 mins", {}},   {u".5h", {}},       {u"-5", {}},       {u"1,5h", {}},      {u"1h30", {}},
        {u"1:30 2h", {}},  {u"1:30\n", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ColumnView::minutes(text), expected) << utf8(text);
}

// A spec holds the property, title, width, operator and number format, in that order. The property
// is put in capitals so that later comparisons are exact, while the title keeps the spelling of
// the file.
TEST(ColumnFormat, Compile) {
    using V = std::vector<Spec>;
    EXPECT_EQ(ColumnView::compile(u"%25ITEM %TODO %3PRIORITY %TAGS"),
              (V{{u"ITEM", u"ITEM", 25, {}, {}}, {u"TODO", u"TODO", {}, {}, {}}, {u"PRIORITY", u"PRIORITY", 3, {}, {}},
                 {u"TAGS", u"TAGS", {}, {}, {}}}));
    EXPECT_EQ(ColumnView::compile(u"%ITEM(Task) %5Effort(Est){:}"),
              (V{{u"ITEM", u"Task", {}, {}, {}}, {u"EFFORT", u"Est", 5, u":", {}}}));
    // An empty or blank title counts as none and falls back to the property as written, so "%Y( )"
    // is titled "Y".
    EXPECT_EQ(ColumnView::compile(u"%foo %X() %Y( )"),
              (V{{u"FOO", u"foo", {}, {}, {}}, {u"X", u"X", {}, {}, {}}, {u"Y", u"Y", {}, {}, {}}}));
    EXPECT_EQ(ColumnView::compile(u"%Effort{ }"), (V{{u"EFFORT", u"Effort", {}, {}, {}}}));
    // The semicolon splits the operator from its number format.
    EXPECT_EQ(ColumnView::compile(u"%Cost{+;%.2f}"), (V{{u"COST", u"Cost", {}, u"+", u"%.2f"}}));
    // A blank operator is dropped, but one with spaces around it is kept as it stands. It then
    // matches no known operator, and the summary tests expect no result for " + ".
    EXPECT_EQ(ColumnView::compile(u"%Cost{ + }"), (V{{u"COST", u"Cost", {}, u" + ", {}}}));
}

// Pairs each operator with its odd inputs. Range estimates aren't added end to end: "1-3" and
// "2-4" would give 3-7 that way. The expected 4-6 fits means of 2 and 3 with a variance of 1 each,
// which is 5 plus or minus 1.41, or 3.59 to 6.41, rounded.
TEST(ColumnSummaries, Operators) {
    struct Case {
        std::u16string_view op;
        // Numbers are read from the front of a value: "12 apples" is 12 and "apples 12" is 0, so
        // the mixed case adds 12 + 0 + 0.5 + 1000 + 3 = 1015.5. Durations differ: an unreadable
        // one is left out, so the mean of 1:00, 2:00 and "abc" is 1:30, not 1:00. Checkbox counts
        // include blank values: one "[X]" among eight is 12.5%, shown as 13%. A lower-case "[x]"
        // isn't a checked box.
        std::vector<std::u16string> values;
        // Used when it holds a single plain conversion, as "%5.1f%%" does. Otherwise the number
        // prints as if no format were given. The "$" operator keeps two decimals even when a
        // format is present.
        std::optional<std::u16string> fmt;
        // A sum of durations takes on the style of its inputs: 20:00 and 10:00 give 30:00, but
        // with "10h" among them the same 30 hours become "1d 6:00".
        std::string expected;
    };
    const Case cases[] = {
        {u"+", {u"1", u"2", u"3"}, {}, "6"},
        {u"+", {u"1", u"2.5", u"3"}, {}, "6.5"},
        {u"+", {u"1.5", u"1.5"}, {}, "3"},
        {u"+", {u"1", u"2"}, u"%.1f", "3.0"},
        {u"+", {u"2.5", u"2.5"}, u"%d", "5"},
        {u"+", {u"2", u"3"}, u"%s h", "5 h"},
        {u"$", {u"3", u"4.5"}, u"%d", "7.50"},
        {u"min", {u"3", u"1.0", u"1"}, {}, "1"},
        {u"max", {u"2", u"10"}, {}, "10"},
        {u"mean", {u"1", u"2"}, {}, "1.5"},
        {u"mean", {u"2", u"4"}, {}, "3"},
        {u"+", {u"12 apples", u"apples 12", u".5", u"1e3", u"3."}, {}, "1015.5"},
        {u"X", {u"[X]", u"[X]"}, {}, "[X]"},
        {u"X", {u"[ ]", u"[ ]"}, {}, "[ ]"},
        {u"X", {u"[X]", u"[x]"}, {}, "[-]"},
        {u"X/", {u"[X]", u"[3/3]", u"[ ]", u"[1/2]"}, {}, "[2/4]"},
        {u"X%", {u"[X]", u"[100%]", u"[ ]"}, {}, "[67%]"},
        {u"X%", {u"[X]", u"", u"", u"", u"", u"", u"", u""}, {}, "[13%]"},
        {u":", {u"1:30", u"0:45"}, {}, "2:15"},
        {u":", {u"20:00", u"10:00"}, {}, "30:00"},
        {u":", {u"20:00", u"10h"}, {}, "1d 6:00"},
        {u":mean", {u"1:00", u"2:00", u"abc"}, {}, "1:30"},
        {u":min", {u"1:00", u"0:20"}, {}, "0:20"},
        {u":max", {u"1:00", u"2d"}, {}, "2d 0:00"},
        {u":", {u"abc", u"x"}, {}, "(none)"},
        {u"@max", {u"90", u"2h"}, {}, "2h"},
        {u"est+", {u"1-3", u"2-4"}, {}, "4-6"},
        {u"est+", {u"5"}, {}, "5-5"},
        {u" + ", {u"1"}, {}, "(none)"},
        // Formats from files never reach the C formatter unchecked.
        {u"+", {u"1"}, u"%n%d", "1"},
        {u"+", {u"1"}, u"%f %f", "1"},
        {u"+", {u"1"}, u"%99999f", "1"},
        {u"+", {u"1"}, u"%5.1f%%", "  1.0%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text8(ColumnView::summarize(c.op, c.values, c.fmt, fixedNow(), CalendarContext::utc())), c.expected)
            << utf8(c.op) << " " << (c.values.empty() ? "" : utf8(c.values.front()));
}

TEST(ColumnSummaries, Ages) {
    using namespace std::chrono;
    // The time is 03:20 on March 5. The stamp of March 4 counts from midnight, so its age is one
    // day, 3 hours and 20 minutes; the February stamp is older and loses under "@min".
    const Instant now(sys_days(year(2024) / 3 / 5).time_since_epoch() + hours(3) + minutes(20));
    EXPECT_EQ(text8(ColumnView::summarize(u"@min", {u"<2024-03-04 Mon>", u"<2024-02-27 Tue>"}, {}, now,
                                          CalendarContext::utc())),
              "1d 3h 20min");
    // An inactive stamp in square brackets is no age, although it holds a valid date. The message
    // quotes the offending value so that the user can find it.
    for (std::u16string_view bad : {u"soon", u"[2024-03-04 Mon]"}) {
        try {
            ColumnView::summarize(u"@min", {std::u16string(bad)}, {}, now, CalendarContext::utc());
            ADD_FAILURE() << "no failure";
        } catch (const EmacsBuffer::UserError& e) {
            EXPECT_EQ(e.message(), u"Invalid age: \"" + std::u16string(bad) + u"\"");
        }
    }
    // The flag chooses between plain hours and days: 1500 minutes is 25:00 with it and "1d 1:00"
    // without, as 1440 of them make a day. A sign goes in front of the whole duration.
    EXPECT_EQ(ColumnView::duration(-90, false), u"-1:30");
    EXPECT_EQ(ColumnView::duration(1500, true), u"25:00");
    EXPECT_EQ(ColumnView::duration(1500, false), u"1d 1:00");
    // An age drops part minutes and leaves out units that are zero, so 1440 is "1d" alone. When
    // nothing is left it still prints "0min".
    EXPECT_EQ(ColumnView::age(0.5), u"0min");
    EXPECT_EQ(ColumnView::age(1440), u"1d");
    EXPECT_EQ(ColumnView::age(1440 + 60 + 0.5), u"1d 1h");
}

// SCHEDULED is shown in square brackets, but CLOSED keeps what it has. A blank value in a summed
// column with a number format prints as zero, whereas a heading's text passes through such a
// format untouched.
TEST(ColumnSummaries, Displayed) {
    EXPECT_EQ(ColumnView::displayed({u"SCHEDULED", u"S", {}, {}, {}}, u"<2024-03-05 Tue>"), u"[2024-03-05 Tue]");
    EXPECT_EQ(ColumnView::displayed({u"CLOSED", u"C", {}, {}, {}}, u"<2024-03-05 Tue>"), u"<2024-03-05 Tue>");
    EXPECT_EQ(ColumnView::displayed({u"COST", u"C", {}, u"+", u"%.2f"}, u""), u"0.00");
    EXPECT_EQ(ColumnView::displayed({u"ITEM", u"I", {}, {}, u"%.2f"}, u"Task"), u"Task");
}

// A small project: efforts, costs, checkboxes and clocks over three levels.
const std::u16string project = u"#+COLUMNS: %ITEM %Effort{:} %Cost{+} %Done{X} %CLOCKSUM %PRIORITY %TAGS\n"
                               u"* Project :work:\n"
                               u":PROPERTIES:\n:Effort: 9:00\n:END:\n"
                               u"CLOCK: [2024-03-01 Fri 09:00]--[2024-03-01 Fri 09:30] =>  0:30\n"
                               u"** TODO [#A] Design\n"
                               u":PROPERTIES:\n:Effort: 1:00\n:Cost: 2\n:Done: [X]\n:END:\n"
                               u"CLOCK: [2024-03-02 Sat 09:00]--[2024-03-02 Sat 09:45] =>  0:45\n"
                               u"** Build\n"
                               u":PROPERTIES:\n:Cost: 1.5\n:Done: [ ]\n:END:\n"
                               u"*** Part one\n:PROPERTIES:\n:Effort: 0:20\n:END:\n"
                               u"*** Part two :ARCHIVE:\n:PROPERTIES:\n:Effort: 0:10\n:END:\n"
                               u"* COMMENT Notes\n:PROPERTIES:\n:Effort: 5:00\n:END:\n";

// The offset and the parsed document must belong to the same text, so the text is parsed here and
// not by the caller.
ColumnView::Captured captureOf(const std::u16string& text, std::int64_t at, ColumnView::CaptureOptions o = {}) {
    return ColumnView::capture(text, parseDocument(text), at, o, fixedNow(), CalendarContext::utc());
}

// A parent's value is replaced by the sum of its children: Project stores 9:00 but shows 1:00 +
// 0:30 = 1:30. Build's 0:30 includes 0:10 from the archived Part two, which has no row of its own.
// The COMMENT heading has no row either. CLOCKSUM adds Project's own 0:30 to Design's 0:45. B is
// the priority shown where none is set.
TEST(ColumnCapture, RowsSummariesAndUpdates) {
    ColumnView::CaptureOptions global;
    global.global = true;
    const auto captured = captureOf(project, 0, global);
    std::vector<std::vector<std::u16string>> rows;
    for (const auto& r : captured.view.rows) rows.push_back(r.values);
    const std::vector<std::vector<std::u16string>> expected = {
        {u"Project", u"1:30", u"3.5", u"[-]", u"1:15", u"B", u":work:"},
        {u"Design", u"1:00", u"2", u"[X]", u"0:45", u"A", u""},
        {u"Build", u"0:30", u"1.5", u"[ ]", u"", u"B", u""},
        {u"Part one", u"0:20", u"", u"", u"", u"B", u""},
    };
    EXPECT_EQ(rows, expected);
    // Only entries that have the property get an update; Build has no Effort.
    const std::vector<ColumnView::Update> updates = {{static_cast<std::int64_t>(project.find(u"* Project")), u"EFFORT", u"1:30"}};
    EXPECT_EQ(captured.updates, updates);
    EXPECT_EQ(captured.view.rows[2].level, 2);
    EXPECT_EQ(captured.view.rows[2].start, static_cast<std::int64_t>(project.find(u"** Build")));

    ColumnView::CaptureOptions top = global;
    // The limit hides the deeper rows but not their values: Effort is still 1:30, summed from
    // headings that aren't shown.
    top.maxLevel = 1;
    const auto one = captureOf(project, 0, top);
    ASSERT_EQ(one.view.rows.size(), 1u);
    EXPECT_EQ(one.view.rows[0].values[1], u"1:30");
}

TEST(ColumnCapture, Scope) {
    const std::u16string text = u"#+COLUMNS: %ITEM\n* A\n:PROPERTIES:\n:COLUMNS: %ITEM %TODO\n:END:\n** TODO B\n"
                                u"*** C\n* D\n";
    // The COLUMNS property of an ancestor makes it the root and gives the format.
    const auto sub = captureOf(text, static_cast<std::int64_t>(text.find(u"*** C")));
    ASSERT_EQ(sub.view.specs.size(), 2u);
    ASSERT_EQ(sub.view.rows.size(), 3u);
    EXPECT_EQ(sub.view.rows[0].values[0], u"A");
    EXPECT_EQ(sub.view.rows[1].values[1], u"TODO");
    // Before the first heading: the whole file, with the keyword's format.
    const auto whole = captureOf(text, 0);
    EXPECT_EQ(whole.view.specs.size(), 1u);
    EXPECT_EQ(whole.view.rows.size(), 4u);
    // A subtree without COLUMNS is its own root.
    EXPECT_EQ(captureOf(text, static_cast<std::int64_t>(text.find(u"* D"))).view.rows.size(), 1u);

    ColumnView::CaptureOptions skip;
    skip.global = true;
    skip.skipEmpty = true;
    skip.format = u"%ITEM %TODO";
    EXPECT_EQ(captureOf(text, 0, skip).view.rows.size(), 1u);
    ColumnView::CaptureOptions exclude;
    exclude.global = true;
    exclude.excludeTags = {u"x"};
    // The tag on A covers its child B too, so both are left out and C remains.
    EXPECT_EQ(captureOf(u"* A :x:\n** B\n* C\n", 0, exclude).view.rows.size(), 1u);
    ColumnView::CaptureOptions match;
    match.global = true;
    match.match = u"TODO=\"TODO\"";
    EXPECT_EQ(captureOf(text, 0, match).view.rows.size(), 1u);

    // In B the DEADLINE line comes after the property drawer, where it is ordinary text and not
    // planning. Its column is therefore empty.
    const std::u16string planned = u"* A\nDEADLINE: <2024-03-09 Sat>\n* B\n:PROPERTIES:\n:X: 1\n:END:\n"
                                   u"DEADLINE: <2024-03-09 Sat>\n";
    ColumnView::CaptureOptions deadline;
    deadline.global = true;
    deadline.format = u"%DEADLINE";
    const auto d = captureOf(planned, 0, deadline).view.rows;
    // The displayed value and the raw one are stored side by side: the first may be rewritten for
    // showing, the second keeps the text of the file.
    EXPECT_EQ(d[0].values[0], u"[2024-03-09 Sat]");
    EXPECT_EQ(d[0].raw[0], u"<2024-03-09 Sat>");
    EXPECT_EQ(d[1].values[0], u"");

    // A view with nothing set refreshes to the whole file, the same four rows as a capture from
    // offset 0.
    const ColumnView::View none;
    EXPECT_EQ(ColumnView::refresh(none, text, parseDocument(text), fixedNow(), CalendarContext::utc()).rows.size(), 4u);
}

// The text after updating the block at the first "#+BEGIN:" of a fixture.
std::string updated(const std::u16string& text, EditingOptions options = EditingOptions::org()) {
    ContextOptions o;
    o.options = std::move(options);
    // The search takes the first match and is case-sensitive, so a fixture must contain "#+BEGIN:"
    // in capitals.
    const auto caret = text.find(u"#+BEGIN:");
    return runCommandText(UpdateDynamicBlock(), mark(text, static_cast<std::int64_t>(caret)), o);
}

// Sketch's 11:30 rises to Design and from there to Project, replacing 1:00 and 0:10 in the
// properties as well as in the table. Sketch has no children, so its own line isn't rewritten. The
// row of widths has a cell only where the format gives a number, and the title is shown without
// its cookie, target and footnote.
TEST(ColumnViewBlock, ExactTable) {
    const std::u16string text = u"* Project\n:PROPERTIES:\n:COLUMNS: %25ITEM %Effort(Est){:} %5TODO\n:Effort: 0:10\n:END:\n"
                                u"#+BEGIN: columnview :hlines 1 :indent t\n| old |\n#+END:\n"
                                u"** TODO Design [1/2] <<target>> [fn:1]\n:PROPERTIES:\n:Effort: 1:00\n:END:\n"
                                u"*** Sketch\n:PROPERTIES:\n:Effort: 11:30\n:END:\n";
    // The summaries are written under the column's name; the parent's Effort
    // line above the block grows, and the block's body still lands between
    // its own BEGIN and END lines.
    EXPECT_EQ(updated(text),
              "* Project\n:PROPERTIES:\n:COLUMNS: %25ITEM %Effort(Est){:} %5TODO\n:EFFORT:   11:30\n:END:\n"
              "|#+BEGIN: columnview :hlines 1 :indent t\n"
              "| <25>         |       | <5>  |\n"
              "| ITEM         |   Est | TODO |\n"
              "|--------------+-------+------|\n"
              "| Project      | 11:30 |      |\n"
              "| \\_  Design   | 11:30 | TODO |\n"
              "| \\_    Sketch | 11:30 |      |\n"
              "#+END:\n"
              "** TODO Design [1/2] <<target>> [fn:1]\n:PROPERTIES:\n:EFFORT:   11:30\n:END:\n"
              "*** Sketch\n:PROPERTIES:\n:Effort: 11:30\n:END:\n");
}

// Formula lines survive in any letter case and lose the spaces around them, while the old table
// rows and "noise" are dropped. The table comes back unaligned here. The 4 is the offset of the
// BEGIN line, right after "* A\n".
TEST(ColumnViewBlock, KeepsFormulaLines) {
    const std::u16string text = u"* A\n#+BEGIN: columnview\n| x |\n#+tblfm: $1=1\nnoise\n  #+TBLFM: $2=2  \n#+END:\n";
    EmacsBuffer buffer(text, 0, OrgSettings::defaults());
    ClockTable::Params params(u":format \"%ITEM\"", {});
    const auto body = writeColumnView(buffer, params, 4, u"| x |\n#+tblfm: $1=1\nnoise\n  #+TBLFM: $2=2  ",
                                      parseDocument(text));
    EXPECT_EQ(utf8(body), "|ITEM|\n|-|\n|A|\n#+tblfm: $1=1\n#+TBLFM: $2=2");
}

// A row without cells stands for a horizontal rule. With level 1 a rule goes before a and c but
// not before b, which is on level 2; the rule under the titles already serves as the one before a.
TEST(ColumnViewBlock, Tables) {
    ColumnView::View view;
    view.specs = ColumnView::compile(u"%ITEM %TODO");
    view.rows = {{1, 0, {u"a", u""}, {}}, {2, 5, {u"b", u""}, {}}, {1, 9, {u"c", u""}, {}}};
    using Rows = ColumnView::TableRows;
    using Cells = std::vector<std::u16string>;
    EXPECT_EQ(ColumnView::dblockTable(view, 1, false, false),
              (Rows{Cells{u"ITEM", u"TODO"}, std::nullopt, Cells{u"a", u""}, Cells{u"b", u""}, std::nullopt,
                    Cells{u"c", u""}}));
    // With no level and the flag set, each row gets a rule: the titles plus three pairs of rule
    // and row make 1 + 3 * 2 = 7. With no rows left, the titles and their rule remain.
    EXPECT_EQ(ColumnView::dblockTable(view, std::nullopt, true, false).size(), 7u);
    view.rows.clear();
    EXPECT_EQ(ColumnView::dblockTable(view, std::nullopt, true, false), (Rows{Cells{u"ITEM", u"TODO"}, std::nullopt}));
    // Removed pieces leave the spaces between them, hence five in a row. The "|" must be replaced,
    // because it would start a new table cell.
    EXPECT_EQ(ColumnView::cleanItem(u"Title [2/3] <<<radio>>> [fn:x] src_sh{ls} a|b "), u"Title     a\\vertb");
}

// A block may draw on another file, named by a path or found through an ID in the agenda files.
TEST(ColumnViewBlock, Scopes) {
    QUIVANE_LF_ONLY();
    const auto dir = std::filesystem::temp_directory_path() / "quivane-columnview-test";
    std::filesystem::create_directories(dir);
    const auto other = dir / "other.org";
    const std::string otherText = "* Elsewhere\n:PROPERTIES:\n:ID: abc-1\n:Effort: 0:05\n:END:\n** Child\n"
                                  ":PROPERTIES:\n:Effort: 0:07\n:END:\n";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a command reads it.
    std::ofstream(other) << otherText;
    EditingOptions options = EditingOptions::org();
    // The file itself is never created; its path supplies the directory against which
    // "file:other.org" is resolved.
    options.filePath = utf8ToUtf16((dir / "self.org").string());
    options.agendaFiles = std::vector<std::u16string>{utf8ToUtf16(other.string())};
    const std::u16string block = u"#+BEGIN: columnview :id \"file:other.org\" :format \"%ITEM %Effort{:}\"\n#+END:\n";
    EXPECT_EQ(updated(block, options), "|#+BEGIN: columnview :id \"file:other.org\" :format \"%ITEM %Effort{:}\"\n"
                                       "| ITEM      | Effort |\n|-----------+--------|\n| Elsewhere |   0:07 |\n"
                                       "| Child     |   0:07 |\n#+END:\n");
    // The table shows 0:07 for Elsewhere although its property says 0:05. That summary isn't
    // written back: a foreign file is read and must stay the same byte for byte.
    std::ifstream in(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), otherText);
    // IDs match without regard to case: ABC-1 finds abc-1.
    EXPECT_EQ(updated(u"#+BEGIN: columnview :id ABC-1 :format \"%ITEM\"\n#+END:\n", options),
              "|#+BEGIN: columnview :id ABC-1 :format \"%ITEM\"\n| ITEM      |\n|-----------|\n| Elsewhere |\n"
              "| Child     |\n#+END:\n");
    EXPECT_EQ(updated(u"#+BEGIN: columnview :id nowhere\n#+END:\n", options),
              "failed: Cannot find entry with :ID: nowhere");
    EXPECT_EQ(updated(u"#+BEGIN: columnview :id \"file:missing.org\"\n#+END:\n", options),
              "failed: No such file: \"file:missing.org\"");
    // EXPECT macros record a mismatch and go on, so the directory is removed after a failed
    // comparison too.
    std::filesystem::remove_all(dir);
}

// Special columns change the heading or planning line itself, others a line in the property
// drawer, which is created when needed. An empty value removes the keyword, priority, tags or
// deadline.
TEST(ColumnCommands, SetValue) {
    ContextOptions o;
    // Column 0 puts tags one space after the title, which keeps the expected headings short.
    o.options.tagsColumn = 0;
    const auto set = [&](std::u16string_view property, std::u16string_view value, std::u16string_view fixture) {
        return runCommandText(SetColumnValue(std::u16string(property), std::u16string(value)), fixture, o);
    };
    EXPECT_EQ(set(u"effort", u" 1:00 ", u"* A|\n"), "|* A\n:PROPERTIES:\n:EFFORT:   1:00\n:END:\n");
    // A new title replaces just the title; the keyword and the tags around it stay.
    EXPECT_EQ(set(u"ITEM", u"New", u"* TODO Old :t:\nb|ody\n"), "|* TODO New :t:\nbody\n");
    EXPECT_EQ(set(u"ITEM", u"Old", u"* TODO Old\n|"), "|* TODO Old\n");
    EXPECT_EQ(set(u"ITEM", u"Title", u"* TODO :t:\n|"), "|* TODO Title :t:\n");
    EXPECT_EQ(set(u"TODO", u"", u"* TODO A|\n"), "|* A\n");
    EXPECT_EQ(set(u"priority", u"", u"* [#A] A|\n"), "|* A\n");
    EXPECT_EQ(set(u"TAGS", u":a::b:", u"* A|\n"), "|* A :a:b:\n");
    EXPECT_EQ(set(u"TAGS", u"", u"* A :x:|\n"), "|* A\n");
    EXPECT_EQ(set(u"DEADLINE", u"", u"* A|\nDEADLINE: <2024-03-09 Sat>\n"), "|* A\n");
    EXPECT_EQ(set(u"CLOCKSUM", u"1", u"* A|\n"), "failed: This special column cannot be edited");
    EXPECT_EQ(set(u"X", u"1", u"pre|\n* A\n"), "failed: Before first headline");
    // Headings and properties take up one line each, so a line break in a value would spill into
    // the body. It is refused for each of these kinds of column.
    for (std::u16string_view p : {u"ITEM", u"Effort", u"TAGS"})
        EXPECT_EQ(set(p, u"two\nlines", u"* A|\n"), "failed: Invalid property value: line breaks are not allowed");
}

// The values come from the property's _ALL list and wrap at both ends: after C comes A, and before
// A comes C. An entry without a value starts at the first going forward and at the last going
// back.
TEST(ColumnCommands, NextValue) {
    const std::u16string file = u"#+PROPERTY: Stage_ALL A B C\n";
    const auto next = [&](std::u16string_view property, std::optional<std::u16string> summary, bool previous,
                          std::u16string_view entry) {
        return runCommandText(NextColumnValue(std::u16string(property), std::move(summary), previous),
                              file + std::u16string(entry));
    };
    // Must repeat the keyword line in "file", since that line is part of each resulting text.
    const std::string head = "#+PROPERTY: Stage_ALL A B C\n";
    EXPECT_EQ(next(u"Stage", {}, false, u"* E|\n:PROPERTIES:\n:Stage: C\n:END:\n"),
              head + "|* E\n:PROPERTIES:\n:STAGE:    A\n:END:\n");
    EXPECT_EQ(next(u"Stage", {}, true, u"* E|\n:PROPERTIES:\n:Stage: A\n:END:\n"),
              head + "|* E\n:PROPERTIES:\n:STAGE:    C\n:END:\n");
    EXPECT_EQ(next(u"Stage", {}, true, u"* E|\n"), head + "|* E\n:PROPERTIES:\n:STAGE:    C\n:END:\n");
    EXPECT_EQ(next(u"Stage", {}, false, u"* E|\n"), head + "|* E\n:PROPERTIES:\n:STAGE:    A\n:END:\n");
    // No list is defined for Done, but the checkbox operator brings its own values, so "[ ]" steps
    // to "[X]".
    EXPECT_EQ(next(u"Done", u"X/", false, u"* E|\n:PROPERTIES:\n:Done: [ ]\n:END:\n"),
              head + "|* E\n:PROPERTIES:\n:DONE:     [X]\n:END:\n");
    EXPECT_EQ(next(u"Other", {}, false, u"* E|\n"), "failed: Allowed values for this property have not been defined");
    EXPECT_EQ(runCommandText(NextColumnValue(u"One", {}, false), u"* E|\n:PROPERTIES:\n:One_ALL: x\n:One: x\n:END:\n"),
              "failed: Only one allowed value for this property");
    EXPECT_EQ(next(u"ITEM", {}, false, u"* E|\n"), "failed: Cannot edit item headline from here");
    // A stamp in square brackets isn't a deadline, so there is no date to move.
    EXPECT_EQ(next(u"DEADLINE", {}, false, u"* E|\nDEADLINE: [2024-03-09 Sat]\n"), "failed: No DEADLINE in this entry");
    // A date column has no list and shifts by one day instead. The day name is worked out again,
    // Sat to Fri, and the caret ends up inside the stamp, not before the heading.
    EXPECT_EQ(next(u"deadline", {}, true, u"* E|\nDEADLINE: <2024-03-09 Sat>\n"),
              head + "* E\nDEADLINE: <|2024-03-08 Fri>\n");
}

} // namespace

namespace {

TEST(ColumnViewCommands, ShowAndInsert) {
    const auto local = runCommand(ShowColumnView(false), u"* A\n** B|\n* C\n");
    // Stops the test here if the step isn't a request, since the following lines use the request
    // through its pointer.
    ASSERT_TRUE(local.isExternal());
    const auto* shown = local.request()->as<ExternalRequest::ShowColumnView>();
    ASSERT_TRUE(shown);
    // Neither B nor A has a COLUMNS property, so B is its own root and gives one row; the global
    // view of the same text has three.
    EXPECT_EQ(shown->view->rows.size(), 1u);
    EXPECT_FALSE(shown->view->global);
    const auto global = runCommand(ShowColumnView(true), u"* A\n** B|\n* C\n");
    EXPECT_EQ(global.request()->as<ExternalRequest::ShowColumnView>()->view->rows.size(), 3u);
    EXPECT_TRUE(global.request()->as<ExternalRequest::ShowColumnView>()->view->global);
    EXPECT_EQ(runCommandText(ShowColumnView(false), u"no |headings\n"), "failed: No entries for column view");

    const auto asked = runCommand(InsertColumnView(), u"* A\n:PROPERTIES:\n:ID: x1\n:END:\n|");
    ASSERT_TRUE(asked.isPrompt());
    // The two fixed scopes come first, followed by the ID found in the entry.
    EXPECT_EQ(asked.promptValue()->choices, (std::vector<std::u16string>{u"global", u"local", u"x1"}));
    ContextOptions answered;
    // The answer is stored under the prompt's key beforehand, so the command runs through to its
    // text without stopping. The inserted block records that answer after ":id" and is filled at
    // once.
    answered.answers[u"capture"] = u"global";
    EXPECT_EQ(runCommandText(InsertColumnView(), u"* A|\n", answered),
              "* A\n|#+BEGIN: columnview :hlines 1 :id global\n| <25> |      | <3>      |      |\n"
              "| ITEM | TODO | PRIORITY | TAGS |\n|------+------+----------+------|\n| A    |      | B        |      |\n"
              "#+END:\n\n");
}

} // namespace
