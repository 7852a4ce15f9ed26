#include <gtest/gtest.h>

#include "../CommandTesting.h"
#include "OrgCore/Commands/Editing/BlockEditing.h"
#include "OrgCore/Commands/Editing/CaretContexts.h"
#include "OrgCore/Commands/Editing/ContextAction.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "OrgCore/Commands/Tables/TableCommands.h"
#include "OrgCore/Commands/Tables/TableEditing.h"
#include "OrgCore/Commands/Tables/TableEditors.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Tables/TableText.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// Table fixtures mark the caret with "▮", since "|" belongs to the tables.
constexpr char16_t caret = u'\u25AE';

EditContext tableContext(std::u16string_view fixture, std::map<std::u16string, std::u16string> answers = {},
                         std::optional<TextRange> selection = std::nullopt) {
    std::u16string text = fixtureText(fixture);
    std::int64_t point = 0;
    if (auto at = text.find(caret); at != std::u16string::npos) {
        point = static_cast<std::int64_t>(at);
        text.erase(at, 1);
    }
    auto shared = std::make_shared<const std::u16string>(text);
    return EditContext(1, shared, parseDocument(text), {selection.value_or(TextRange{point, point})}, fixedNow(),
                       CalendarContext::utc(), std::move(answers), {}, EditingOptions::org());
}

// The text after the command with the caret marked, "failed: ...",
// "prompt: key" or "external: reason"; a message is appended in braces.
std::string run(const OrgCommand& command, std::u16string_view fixture,
                std::map<std::u16string, std::u16string> answers = {}) {
    const auto context = tableContext(fixture, std::move(answers));
    const auto step = command.run(context);
    if (auto m = step.failureMessage()) return "failed: " + utf8(*m);
    if (auto p = step.promptValue()) return "prompt: " + utf8(p->key);
    if (step.isExternal()) {
        const auto* request = step.request()->as<ExternalRequest::EmacsTable>();
        return "external: " + (request ? utf8(request->reason) : std::string("?"));
    }
    const auto* result = step.editResult();
    std::u16string text = applyEdits(context.text(), result->edits);
    if (result->selection && !result->selection->empty())
        text.insert(static_cast<size_t>(result->selection->front().start), 1, caret);
    std::string out = utf8(resultText(text));
    for (const auto& effect : result->effects)
        if (auto m = effect.as<Effect::Message>()) out += " {" + utf8(m->text) + "}";
    return out;
}

// Each action runs with its table between other lines too, on a text made
// only when read whole, as a large file held in chunks gives it: the same
// outcome, the lines around left alone, and the whole text never made where
// the tree sees a table at the caret, but by a row marked for recalculation,
// whose formulas may read any table.
std::string act(TableCommand::Action action, std::u16string_view fixture, bool recalculates = false) {
    const std::string alone = run(TableCommand(action), fixture);
    const std::u16string above = u"* Notes\nwords\n";
    const std::u16string below = u"\nmore words\n";
    int made = 0;
    const EditContext lazy = madeOnRead(tableContext(above + std::u16string(fixture) + below), made);
    const bool inTable = KeyContext::holds(u"table", lazy);
    const CommandStep step = TableCommand(action).run(lazy);
    if (inTable) {
        EXPECT_EQ(made, recalculates ? 1 : 0) << utf8(fixture);
    }
    if (const auto* result = step.editResult()) {
        std::u16string text = applyEdits(lazy.text(), result->edits);
        if (result->selection && !result->selection->empty())
            text.insert(static_cast<size_t>(result->selection->front().start), 1, caret);
        text = resultText(text);
        const std::u16string ends[] = {resultText(fixtureText(above)), resultText(fixtureText(below))};
        EXPECT_TRUE(text.starts_with(ends[0]) && text.ends_with(ends[1])) << utf8(text);
        EXPECT_EQ(alone.rfind(utf8(text.substr(ends[0].size(), text.size() - ends[0].size() - ends[1].size())), 0), 0u)
            << utf8(fixture);
    } else {
        EXPECT_EQ(step.isFailed(), alone.starts_with("failed")) << utf8(fixture);
    }
    return alone;
}

using A = TableCommand::Action;

TEST(TableCommands, IdsTitlesAndRegistry) {
    EXPECT_EQ(TableCommand(A::insertRowAbove).id(), u"org.table.insert-row");
    EXPECT_EQ(TableCommand(A::insertRowAbove).title(), u"Insert Table Row");
    EXPECT_EQ(TableCommand(A::killRow).title(), u"Delete Table Row");
    EXPECT_EQ(TableCommand(A::insertHline).title(), u"Insert Table Rule");
    EXPECT_EQ(TableCommand::actionFromRaw(u"moveColumnLeft"), A::moveColumnLeft);
    EXPECT_EQ(TableCommand::actionFromRaw(u"nope"), std::nullopt);
    const auto everything = Commands::everything();
    ASSERT_GE(everything.size(), 13u);
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(everything[i]->id(), TableCommand::actionId(TableCommand::allActions[i]));
    for (auto id : {u"org.table.create", u"org.table.recalc", u"org.table.recalc-all", u"org.table.iterate",
                    u"org.table.column-formula", u"org.table.field-formula", u"org.table.sort", u"org.table.transpose"})
        EXPECT_NE(Commands::command(id), nullptr) << utf8(id);
}

TEST(TableCommands, FieldMotion) {
    struct Case {
        const char* name;
        A action;
        std::u16string fixture;
        std::string expected;
    } cases[] = {
        {"TAB to the next field", A::nextField, u"| a▮ | b |\n| c | d |\n", "| a | ▮b |\n| c | d |\n"},
        {"TAB wraps to the next row", A::nextField, u"| a | b▮ |\n| c | d |\n", "| a | b |\n| ▮c | d |\n"},
        {"TAB at the last field adds a row", A::nextField, u"| a | b |\n| c | d▮ |\n",
         "| a | b |\n| c | d |\n| ▮  |   |\n"},
        {"TAB before a closing rule", A::nextField, u"| a | b▮ |\n|---+---|\n", "| a | b |\n| ▮  |   |\n|---+---|\n"},
        {"TAB across a rule", A::nextField, u"| a | b▮ |\n|---+---|\n| c | d |\n", "| a | b |\n|---+---|\n| ▮c | d |\n"},
        {"TAB in the indentation", A::nextField, u"▮  | a | b |\n", "  | ▮a | b |\n"},
        {"S-TAB back", A::previousField, u"| a | b |\n| ▮c | d |\n", "| a | ▮b |\n| c | d |\n"},
        {"S-TAB over a rule", A::previousField, u"| a | b |\n|---+---|\n| ▮c | d |\n", "| a | ▮b |\n|---+---|\n| c | d |\n"},
        {"S-TAB at the first field", A::previousField, u"| ▮a | b |\n", "failed: Cannot move to previous table field"},
        {"RET moves down", A::nextRow, u"| a | ▮b |\n| c | d |\n", "| a | b |\n| c | ▮d |\n"},
        {"RET on the last row", A::nextRow, u"| a | ▮b |", "| a | b |\n|   | ▮  |\n"},
        {"RET before a rule", A::nextRow, u"| ▮a | b |\n|---+---|\n| c | d |\n", "| a | b |\n| ▮  |   |\n|---+---|\n| c | d |\n"},
        {"TAB aligns first", A::nextField, u"| a▮ | bbb |\n| cc | d |\n", "| a  | ▮bbb |\n| cc | d   |\n"},
        {"RET aligns first", A::nextRow, u"| ▮a | bbb |\n| cc | d |\n", "| a  | bbb |\n| ▮cc | d   |\n"},
        {"RET on the last row aligns first", A::nextRow, u"| a | bbb |\n| ▮cc | d |\n",
         "| a  | bbb |\n| cc | d   |\n| ▮   |     |\n"},
        {"TAB at the last field aligns first", A::nextField, u"| a | bbb |\n| cc | d▮ |\n",
         "| a  | bbb |\n| cc | d   |\n| ▮   |     |\n"},
        {"outside a table", A::nextField, u"text▮\n", "failed: Not at a table"},
    };
    for (const auto& c : cases) EXPECT_EQ(act(c.action, c.fixture), c.expected) << c.name;
}

// A file that is one table (with at most a line on either side) hands the
// table commands the document's own tree in place of a parse of its lines:
// the outcome, CR LF and in-buffer settings among those lines included, is
// the one the same lines give below a heading, where they are parsed.
TEST(TableCommands, AFileThatIsOneTable) {
    const auto outcome = [](A action, const std::u16string& text, std::int64_t point) {
        auto shared = std::make_shared<const std::u16string>(text);
        const EditContext context(1, shared, parseDocument(text), {TextRange{point, point}}, fixedNow(),
                                  CalendarContext::utc(), {}, {}, EditingOptions::org());
        const auto step = TableCommand(action).run(context);
        if (auto m = step.failureMessage()) return "failed: " + utf8(*m);
        const auto* result = step.editResult();
        if (!result) return std::string("no commit");
        std::u16string out = applyEdits(text, result->edits);
        if (result->selection && !result->selection->empty())
            out.insert(static_cast<size_t>(result->selection->front().start), 1, caret);
        return utf8(out);
    };
    struct Case {
        A action;
        std::u16string fixture;
        std::string expected; // empty: only the same as below a heading
    } cases[] = {
        {A::nextField, u"| a▮ | bbb |\n| cc | d |\n", "| a  | ▮bbb |\n| cc | d   |\n"},
        {A::nextField, u"| a | bbb |\r\n| cc | d▮ |\r\n", "| a  | bbb |\r\n| cc | d   |\r\n| ▮   |     |\r\n"},
        {A::nextRow, u"| a | bbb |\r\n| ▮cc | d |", ""},
        {A::nextField, u"#+TODO: WAIT | OK\n| a▮ | bbb |\n| cc | d |\n#+TBLFM: $2=$1\n", ""},
        {A::nextRow, u"| <<<aa>>> | ▮b |\n| aa | ccc |\nWAIT aa\n", ""},
        {A::nextField, u"#+STARTUP: align\r\n| a▮ | bbb |\r\n", ""},
    };
    for (const auto& c : cases) {
        std::u16string text = c.fixture;
        const auto at = static_cast<std::int64_t>(text.find(caret));
        text.erase(static_cast<size_t>(at), 1);
        const std::string alone = outcome(c.action, text, at);
        if (!c.expected.empty()) {
            EXPECT_EQ(alone, c.expected) << utf8(c.fixture);
        }
        const std::u16string heading = text.find(u'\r') != std::u16string::npos ? u"* N\r\n" : u"* N\n";
        const std::string below = outcome(c.action, heading + text, at + static_cast<std::int64_t>(heading.size()));
        EXPECT_EQ(utf8(heading) + alone, below) << utf8(c.fixture);
    }
}

// A table that is most of its file, under a heading with lines before and
// after it, hands the commands the document's tree cut down to the table's
// lines: that tree is the one a parse of those lines gives (CR LF, formula
// lines, a file's end without a line feed, settings and radio targets in the
// lines or around them), and a key gives the outcome it gives on the table
// alone. A table directly in a section runs on its own lines, with a tree
// made from its node: the tree a parse of those lines gives; elsewhere (an
// item's, a drawer's, one whose cells set a radio target, one in a file
// whose other lines set what a parse of its lines alone would not) that is
// not certain, and it runs on the lines with the line on either side.
TEST(TableCommands, ALargeTableAmongOtherLines) {
    const auto rows = [](const char* end, const char16_t* indent = u"") {
        std::u16string t;
        for (int r = 0; r < 24; ++r) t += indent + (u"| a" + utf8ToUtf16(std::to_string(r)) + u" | word | " +
                                                    utf8ToUtf16(std::to_string(r * 7)) + u" |" + utf8ToUtf16(end));
        return t;
    };
    struct Case {
        const char* name;
        std::u16string before, table, after;
        bool ownTree = true;
    } cases[] = {
        {"text after", u"* Table\n", rows("\n"), u"after text\nmore\n"},
        {"CR LF", u"* Table\r\n", rows("\r\n"), u"after text\r\n"},
        {"formulas and a next heading", u"intro\n* Table\n", rows("\n") + u"#+TBLFM: $3=$1\n", u"* Next\nbody\n"},
        {"the file's end without a line feed", u"* A\nx\n* Table\n", rows("\n") + u"| last | x | 1 |", u""},
        {"a paragraph right after", u"* T\n", rows("\n"), u"words\n"},
        {"settings above", u"#+TODO: A | B\n* Table\n", rows("\n"), u"A word\n"},
        {"a radio target above", u"<<<a1>>>\n* T\n", rows("\n"), u"a1 b\n", false},
        {"a setting below", u"* T\n", rows("\n"), u"#+startup: align\n", false},
        {"indented, blank lines after", u"* T\n", rows("\n", u"  "), u"\n\nwords\n"},
        {"an item's table", u"* T\n- item\n", rows("\n", u"  "), u"- next\n", false},
        {"a drawer's table", u"* T\n:NOTES:\n", rows("\n"), u":END:\n", false},
        {"a radio target in a cell", u"* T\n", u"| <<<b>>> | x | 1 |\n" + rows("\n"), u"b c\n", false},
    };
    for (const auto& c : cases) {
        const std::u16string text = c.before + c.table + c.after;
        // The caret in the fourth row's first field, widening its column.
        const auto at = static_cast<std::int64_t>(text.find(u"| a3 ") + 4);
        auto shared = std::make_shared<const std::u16string>(text);
        const EditContext context(1, shared, parseDocument(text), {TextRange{at, at}}, fixedNow(), CalendarContext::utc(),
                                  {}, {}, EditingOptions::org());
        const auto table = KeyContext::enclosing(context, SyntaxKind::table);
        ASSERT_TRUE(table) << c.name;
        const std::int64_t from = context.line(table->range().start - 1).start;
        const auto after = context.line(table->range().end);
        const std::int64_t to = after.start + static_cast<std::int64_t>(after.units.size());
        const std::u16string lines = text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
        const OrgTree tree = Tables::linesTree(context, std::make_shared<const std::u16string>(lines), from, to);
        const OrgTree parsed = OrgParser::parse(lines, context.tree().settings());
        EXPECT_TRUE(*tree.green() == *parsed.green()) << c.name;
        EXPECT_TRUE(tree.settings() == parsed.settings()) << c.name;
        const std::u16string own = text.substr(static_cast<size_t>(table->range().start),
                                               static_cast<size_t>(table->range().length()));
        const std::optional<OrgTree> ownTree = Tables::tableTree(context, *table, own);
        EXPECT_EQ(ownTree.has_value(), c.ownTree) << c.name;
        if (ownTree) {
            const OrgTree ownParsed = OrgParser::parse(own, context.tree().settings());
            EXPECT_TRUE(*ownTree->green() == *ownParsed.green()) << c.name;
            EXPECT_TRUE(ownTree->settings() == ownParsed.settings()) << c.name;
        }

        const auto step = TableCommand(A::nextField).run(context);
        ASSERT_TRUE(step.editResult()) << c.name;
        std::u16string out = applyEdits(text, step.editResult()->edits);
        out.insert(static_cast<size_t>(step.editResult()->selection->front().start), 1, caret);
        std::u16string alone = c.table;
        alone.insert(static_cast<size_t>(at - static_cast<std::int64_t>(c.before.size())), 1, caret);
        const std::string expected = utf8(resultText(c.before)) + act(A::nextField, alone) + utf8(resultText(c.after));
        EXPECT_EQ(utf8(resultText(out)), expected) << c.name;
    }
}

TEST(TableCommands, RowsAndColumnsKeepFormulasPointingAtTheirCells) {
    struct Case {
        const char* name;
        A action;
        std::u16string fixture;
        std::string expected;
    } cases[] = {
        {"insert a row above", A::insertRowAbove, u"| ▮1 | 2 |\n| 3 | 4 |\n#+TBLFM: @1$2=@2$1\n",
         "| ▮  |   |\n| 1 | 2 |\n| 3 | 4 |\n#+TBLFM: @2$2=@3$1\n"},
        {"a marked row passes its mark on", A::insertRowAbove, u"| # | ▮1 |\n", "| ▮# |   |\n| # | 1 |\n"},
        {"insert a rule", A::insertHline, u"| a | ▮bb |\n| c | d |\n", "| a | ▮bb |\n|---+----|\n| c | d |\n"},
        {"kill a row", A::killRow, u"| 1 | a |\n| ▮2 | b |\n| 3 | c |\n#+TBLFM: @2$1=7::@3$1=@2$2+@1$1\n",
         "| 1 | a |\n| ▮3 | c |\n#+TBLFM: @2$1=@INVALID$2+@1$1\n"},
        {"kill the last row", A::killRow, u"| 1 |\n| ▮2 |\n", "| ▮1 |\n"},
        {"kill a rule keeps formulas", A::killRow, u"| 1 |\n|▮---|\n| 2 |\n#+TBLFM: @2$1=1\n", "| 1 |\n|▮ 2 |\n#+TBLFM: @2$1=1\n"},
        {"move a row up", A::moveRowUp, u"| a |\n| b |\n| ▮c |\n#+TBLFM: @3$1=@2..@3::@23=1\n",
         "| a |\n| ▮c |\n| b |\n#+TBLFM: @2$1=@3..@2::@23=1\n"},
        {"move a row across a rule", A::moveRowDown, u"| ▮a |\n|---|\n| b |\n#+TBLFM: @1$1=1\n",
         "|---|\n| ▮a |\n| b |\n#+TBLFM: @1$1=1\n"},
        {"move the last row down", A::moveRowDown, u"| a |\n| ▮b |\n", "failed: Cannot move row further"},
        {"move a column left", A::moveColumnLeft, u"| a | ▮b |\n|---+---|\n| c | d |\n#+TBLFM: $2=$1\n",
         "| ▮b | a |\n|---+---|\n| d | c |\n#+TBLFM: $1=$2\n"},
        {"move the first column left", A::moveColumnLeft, u"| ▮a | b |\n", "failed: Cannot move column further left"},
        {"move the last column right", A::moveColumnRight, u"| a | ▮b |\n", "failed: Cannot move column further right"},
        {"insert a column", A::insertColumn, u"| a | ▮b |\n|---+---|\n#+TBLFM: $2=$1*2\n",
         "| a | ▮  | b |\n|---+---+---|\n#+TBLFM: $3=$1*2\n"},
        {"delete a column", A::deleteColumn, u"| a | ▮b | c |\n#+TBLFM: $2=1::@1$2=3::$3=$2+$1\n",
         "| a | ▮c |\n#+TBLFM: $2=$INVALID+$1\n"},
        {"delete behind the last bar", A::deleteColumn, u"| a | b |▮\n", "| a |▮\n"},
        {"column operation from a rule", A::insertColumn, u"|-▮--|\n|---|\n", "failed: Cannot find data row for column operation"},
    };
    for (const auto& c : cases) EXPECT_EQ(act(c.action, c.fixture), c.expected) << c.name;
}

// A table that ends the file with no line break, the caret behind its last
// bar, where the caret stands after C-End: every action either edits or says
// a plain sentence, none reads past the text's end.
TEST(TableCommands, EveryActionBehindTheLastBarAtTheFilesEnd) {
    for (const A action : TableCommand::allActions) {
        const std::string outcome = run(TableCommand(action), u"| a | b |\n| c | d |▮");
        EXPECT_EQ(outcome.find("Internal error"), std::string::npos) << utf8(TableCommand::rawValue(action)) << ": "
                                                                     << outcome;
    }
    EXPECT_EQ(run(TableCommand(A::deleteColumn), u"| a | b |\n| c | d |▮"), "| a |\n| c |▮\n");
}

TEST(TableCommands, Sorting) {
    const SortTableLines sort;
    struct Case {
        const char* name;
        std::u16string fixture;
        std::u16string kind;
        std::string expected;
    } cases[] = {
        {"numbers", u"| ▮10 |\n| 9 |\n| x |\n|  |\n", u"n", "| ▮x |\n|  |\n| 9 |\n| 10 |\n"},
        {"numbers reversed", u"| ▮10 |\n| 9 |\n| x |\n|  |\n", u"N", "| ▮10 |\n| 9 |\n| x |\n|  |\n"},
        {"stable both ways", u"| ▮1 | a |\n| 2 | b |\n| 1 | c |\n", u"N", "| ▮2 | b |\n| 1 | a |\n| 1 | c |\n"},
        {"text without case, links and emphasis", u"| ▮[[t][Beta]] |\n| alpha |\n| *Gamma* |\n", u"a",
         "| ▮alpha |\n| [[t][Beta]] |\n| *Gamma* |\n"},
        {"time", u"| ▮<2024-03-01 Fri> |\n| 1:30 |\n| 2h |\n|  |\n", u"t",
         "| ▮ |\n| 1:30 |\n| 2h |\n| <2024-03-01 Fri> |\n"},
        {"only the section", u"| b |\n| a |\n|---|\n| ▮d |\n| c |\n", u"a", "| b |\n| a |\n|---|\n| ▮c |\n| d |\n"},
        {"bad kind", u"| ▮a |\n", u"q", "failed: Invalid sorting type `q'"},
        {"on a rule", u"|▮---|\n| a |\n", u"a", "failed: Not in table data field"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(sort, c.fixture, {{u"sort", c.kind}}), c.expected) << c.name;
    EXPECT_EQ(run(sort, u"| ▮a |\n"), "prompt: sort");
    EXPECT_EQ(run(sort, u"▮| b | 1 |\n| a | 2 |\n"), "prompt: column");
    EXPECT_EQ(run(sort, u"▮| b | 1 |\n| a | 2 |\n", {{u"column", u"2"}, {u"sort", u"N"}}),
              "▮| a | 2 |\n| b | 1 |\n");
    EXPECT_EQ(Tables::durationMinutes(u"1:05:30"), 65.5);
    EXPECT_EQ(Tables::durationMinutes(u"1h 30min"), 90);
    EXPECT_EQ(Tables::durationMinutes(u"5 apples"), std::nullopt);
    EXPECT_EQ(Tables::durationMinutes(u""), std::nullopt);
}

TEST(TableCommands, ImportAndExport) {
    struct Case {
        const char* name;
        std::u16string contents;
        std::string expected;
    } cases[] = {
        {"tabs", u"a\tb\nc\td\n", "| a | b |\n| c | d |\n"},
        {"blanks", u"Name  Age\nBob 42\n", "| Name | Age |\n| Bob  |  42 |\n"},
        {"quotes, commas and line breaks", u"\"x, y\",\"say \"\"hi\"\"\"\n\"two,\nlines\",3\n",
         "| x, y       | say \"hi\" |\n| two, lines |        3 |\n"},
        {"a broken quote keeps the rest", u"a,\"b\nc,d\n", "| a | b c,d |\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(ImportTable(c.contents), u"▮* Note \"x\"\n"), "▮" + c.expected + "* Note \"x\"\n") << c.name;
    const std::u16string table = u"| a, b | say \"hi\" |\n|---+---|\n| c |\n";
    EXPECT_EQ(utf8(*ImportTable::exportText(table, 2, u"out.CSV")), "\"a, b\",\"say \"\"hi\"\"\"\nc,\n");
    EXPECT_EQ(utf8(*ImportTable::exportText(table, 2, u"out.tsv")), "a, b\tsay \"hi\"\nc\t\n");
    EXPECT_EQ(ImportTable::exportText(u"text\n", 1, u""), std::nullopt);
}

TEST(TableCommands, CRLFFormulaLinesAndImports) {
    // The text a command leaves, as it is: CR LF documents must come back
    // with no lone line feed and no CR inside a field.
    const auto raw = [](const OrgCommand& command, std::u16string_view fixture,
                        std::map<std::u16string, std::u16string> answers = {}) {
        const auto context = tableContext(fixture, std::move(answers));
        const auto step = command.run(context);
        if (!step.editResult()) return std::string("no commit");
        return utf8(applyEdits(context.text(), step.editResult()->edits));
    };
    const TableEvalFormula field(true);
    EXPECT_EQ(raw(field, u"| 1 | 2 | \u25AE |\r\n#+TBLFM: $3=$1\r\nafter\r\n", {{u"formula", u"$2*5"}}),
              "| 1 | 2 | 10 |\r\n#+TBLFM: $3=$1::@1$3=$2*5\r\nafter\r\n");
    // The formula editor writes through the same line.
    const std::u16string text = u"| 1 | 2 |\r\n#+TBLFM: $2=$1\r\nafter\r\n";
    const auto edit = BlockEdit::formulas(2, text);
    ASSERT_TRUE(edit);
    const auto context = tableContext(text);
    const auto step = ReplaceBlockLines(*edit, u"# Column Formulas\n$2 = $1*10\n").run(context);
    ASSERT_TRUE(step.editResult());
    EXPECT_EQ(utf8(applyEdits(context.text(), step.editResult()->edits)),
              "| 1 | 2 |\r\n#+TBLFM: $2=$1*10\r\nafter\r\n");
    // Comma-separated CR LF text: no CR in the last field, lines like the document's.
    EXPECT_EQ(utf8(resultText(utf8ToUtf16(raw(ImportTable(u"a,b\r\nc,d\r\n"), u"\u25AE* N\n")))),
              "| a | b |\n| c | d |\n* N\n");
    EXPECT_EQ(raw(ImportTable(u"a,b\r\nc,d\r\n"), u"\u25AE* N\r\n"), "| a | b |\r\n| c | d |\r\n* N\r\n");
    EXPECT_EQ(raw(ImportTable(u"a\tb\r\n"), u"\u25AE* N\r\n"), "| a | b |\r\n* N\r\n");
}

TEST(TableCommands, TransposeKeepsEveryField) {
    const TransposeTable transpose;
    EXPECT_EQ(run(transpose, u"| a | b | c |\n|---+---+---|\n| 1 | 2 ▮|\n"), "| a | 1 |\n| b | ▮2 |\n| c |   |\n");
    EXPECT_EQ(run(transpose, u"| ▮a |\n| 1 | 2 |\n"), "| ▮a | 1 |\n|   | 2 |\n");
}

TEST(TableCommands, CreateTable) {
    const CreateTable create;
    EXPECT_EQ(run(create, u"▮\n"), "prompt: size");
    EXPECT_EQ(run(create, u"▮\n", {{u"size", u"3x2"}}), "▮|   |   |   |\n|---+---+---|\n|   |   |   |\n\n");
    EXPECT_EQ(run(create, u"▮\n", {{u"size", u"2x1"}}), "▮|   |   |\n\n");
    EXPECT_EQ(run(create, u"▮\n", {{u"size", u"5X2"}}), "failed: Size must be like 5x2");
    EXPECT_EQ(run(create, u"▮\n", {{u"size", u"-1x2"}}), "failed: Size must be like 5x2");
    EXPECT_EQ(run(create, u"▮\n", {{u"size", u"2000x1000"}}), "failed: Tables are limited to 1,000,000 cells");
}

TEST(TableCommands, FormulaCommands) {
    const TableEvalFormula column(false), field(true);
    EXPECT_EQ(run(column, u"| 1 | 2 | ▮ |\n"), "prompt: formula");
    EXPECT_EQ(run(column, u"| 1 | 2 | ▮ |\n", {{u"formula", u"$1+$2"}}), "| 1 | 2 | ▮3 |\n#+TBLFM: $3=$1+$2\n");
    EXPECT_EQ(run(field, u"| 1 | 2 | ▮ |\n#+TBLFM: $3=$1\n", {{u"formula", u"$2*5"}}),
              "| 1 | 2 | ▮10 |\n#+TBLFM: $3=$1::@1$3=$2*5\n");
    EXPECT_EQ(run(column, u"| 1 | ▮2 |\n#+TBLFM: $2=$1::@1$1=3\n", {{u"formula", u""}}),
              "| 1 | ▮2 |\n#+TBLFM: @1$1=3\n {Formula removed}");
    // The program hands refused tables to Emacs, so the refusal says so unless that way out is withdrawn.
    const bool offered = Tables::EmacsFallback::offered();
    EXPECT_TRUE(offered);
    for (const bool emacs : {true, false}) {
        Tables::EmacsFallback::setOffered(emacs);
        EXPECT_EQ(run(column, u"| 1 | ▮ |\n", {{u"formula", u"'(org-sbe 3)"}}),
                  std::string("| 1 | ▮  |\n#+TBLFM: $2='(org-sbe 3)\n {The formula was stored; ") +
                      (emacs ? "recalculating it needs Emacs" : "it can't be calculated here") +
                      ": Lisp org-sbe with a block name that isn't a symbol}");
    }
    Tables::EmacsFallback::setOffered(offered);
    // A column formula replaces the field formula of the caret's own field.
    EXPECT_EQ(run(column, u"| 1 | ▮ |\n#+TBLFM: @1$2=7\n", {{u"formula", u"$1"}}), "| 1 | ▮1 |\n#+TBLFM: $2=$1\n");
    // Written back in their order: columns, the last column, then fields.
    const auto analysis = Tables::tableAnalyze({u"| a | b | c | d |", u"| 1 | 2 | 3 | 4 |"}, 0);
    const auto sorted = Tables::sortFormulas({{u"@2$1", u"1"}, {u"$2", u"3"}, {u"$>", u"4"}}, analysis);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].lhs, u"$2");
    EXPECT_EQ(sorted[1].lhs, u"$>");
    EXPECT_EQ(sorted[2].lhs, u"@2$1");
}

TEST(TableCommands, RecalculationAndIteration) {
    EXPECT_EQ(run(TableRecalculate(true), u"| ▮1 |  |\n| 2 |  |\n#+TBLFM: $2=$1*2\n"),
              "| ▮1 | 2 |\n| 2 | 4 |\n#+TBLFM: $2=$1*2\n");
    EXPECT_EQ(run(TableRecalculate(false), u"| 1 |  |\n| ▮2 |  |\n#+TBLFM: $2=$1*2\n"),
              "| 1 |   |\n| ▮2 | 4 |\n#+TBLFM: $2=$1*2\n");
    EXPECT_EQ(run(TableRecalculate(true), u"| 1 |\n#+TBLFM: $1=2\n▮#+TBLFM: $1=3\n"),
              "| 3 |\n#+TBLFM: $1=2\n▮#+TBLFM: $1=3\n");
    EXPECT_EQ(run(TableRecalculate(true), u"text\n▮#+TBLFM: $1=3\n"), "failed: Not at a table");
    EXPECT_EQ(run(TableRecalculate(true), u"| ▮1 | 2 |\n#+TBLFM: $2=$1::@3$1=5\n"),
              "failed: Invalid row number in @3$1");
    // An error after some fields were written keeps them, with the message.
    EXPECT_EQ(run(TableRecalculate(true), u"| ▮1 | 2 |\n#+TBLFM: $2=$1::@1$3=9\n"),
              "| ▮1 | 1 |\n#+TBLFM: $2=$1::@1$3=9\n {Missing columns in the table.  Aborting}");
    EXPECT_EQ(run(TableIterate(), u"| ▮1 |\n#+TBLFM: $1=$1+1\n"),
              "| ▮11 |\n#+TBLFM: $1=$1+1\n {No convergence after 10 iterations}");
    EXPECT_EQ(run(TableIterate(), u"| ▮1 | 2 |\n#+TBLFM: $2=$1*2\n"), "| ▮1 | 2 |\n#+TBLFM: $2=$1*2\n {Table was already stable}");

    // A refusal hands the table to Emacs with the edits made so far.
    const auto context = tableContext(u"| ▮1 |  |  |\n#+TBLFM: $2=7::@1$3='(org-sbe 3)\n");
    const auto step = TableRecalculate(true).run(context);
    ASSERT_TRUE(step.isExternal());
    const auto* request = step.request()->as<ExternalRequest::EmacsTable>();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->form, u"(org-table-recalculate t)");
    EXPECT_EQ(request->reason, u"Lisp org-sbe with a block name that isn't a symbol");
    EXPECT_TRUE(request->lisp);
    EXPECT_EQ(request->formula, u"@1$3");
    EXPECT_TRUE(request->partial.has_value());
    EXPECT_EQ((TextRange{lfOffset(context.text(), request->table.start),
                         lfOffset(context.text(), request->table.end)}),
              (TextRange{0, 12}));
}

TEST(TableCommands, AlignAllTablesAndSizeLimits) {
    const auto context = tableContext(u"| a | bb |\n\ntext▮\n\n| ccc |\n| d |\n");
    const auto step = AlignAllTables().run(context);
    ASSERT_TRUE(step.editResult());
    EXPECT_EQ(utf8(resultText(applyEdits(context.text(), step.editResult()->edits))),
              "| a | bb |\n\ntext\n\n| ccc |\n| d   |\n");
    EXPECT_EQ(lfOffset(context.text(), step.editResult()->selection->front().start), 16);
    EXPECT_TRUE(AlignAllTables().run(tableContext(u"no tables\n")).editResult()->edits.empty());

    std::u16string csv;
    for (int i = 0; i < 1001; ++i) csv += std::u16string(999, u',') + u"\n";
    EXPECT_EQ(run(ImportTable(csv), u"▮"), "failed: Tables are limited to 1,000,000 cells");

    // A table past the limit is not aligned (each TAB or Return would cost
    // seconds and gigabytes), but the caret still moves, and a message says
    // why the columns stay ragged.
    std::u16string first = u"|xx", row;
    for (int i = 1; i < 1000; ++i) first += u"|x";
    for (int i = 0; i < 1000; ++i) row += u"|x";
    first += u"|\n";
    row += u"|\n";
    std::u16string rest;
    for (int i = 0; i < 1000; ++i) rest += row;
    const std::string notAligned = " {Tables of more than 1,000,000 cells are not aligned}";
    EXPECT_EQ(run(TableCommand(A::nextField), u"|▮" + first.substr(1) + rest),
              utf8(u"|xx|▮" + first.substr(4) + rest) + notAligned);
    EXPECT_EQ(run(TableCommand(A::nextRow), u"|▮" + first.substr(1) + rest),
              utf8(first + u"|▮" + rest.substr(1)) + notAligned);
}

TEST(TableCommands, MotionOnAMarkedRowRecalculatesIt) {
    EXPECT_EQ(act(A::nextField, u"| # | 2▮ |  |\n#+TBLFM: $3=$2*3\n", true), "| # | 2 | ▮6 |\n#+TBLFM: $3=$2*3\n");
    EXPECT_EQ(act(A::nextField, u"| #x | 2▮ |  |\n#+TBLFM: $3=$2*3\n"), "| #x | 2 | ▮  |\n#+TBLFM: $3=$2*3\n");
    EXPECT_EQ(act(A::nextField, u"| 1 | 2 | =$1+$2▮ |\n"), "| 1 | 2 | 3 |\n| ▮  |   |   |\n#+TBLFM: $3=$1+$2\n");
}

// In a table too large to align, the row actions and C-c C-c run on the
// rows around the caret only: the outcome is the one the action
// gives on the whole text, at the table's first and last rows too, under a
// heading, after a startup line, in CR LF. A table that ends in formulas
// runs on all its rows and gives that outcome as well. The whole text is
// never made, but for C-c C-c in a table that ends in formulas.
TEST(TableCommands, RowActionsInATableTooLargeToAlign) {
    const auto table = [](std::u16string_view end, bool rowsFirst) {
        // A thousand rows of a thousand empty cells pass the limit in few units.
        std::u16string filler = std::u16string(1001, u'|') + std::u16string(end);
        // Rows of their own, enough of them that the rows around one in the
        // middle leave the filler out; rules among them.
        std::u16string rows;
        for (int r = 1; r <= 24; ++r) {
            const std::u16string n = utf8ToUtf16(std::to_string(r + 10));
            rows += u"| a" + n + u" | b" + n + u" | c" + n + u" |" + std::u16string(end);
            if (r == 1 || r == 14 || r == 15) rows += u"|-----+-----+-----|" + std::u16string(end);
        }
        std::u16string fill;
        for (int i = 0; i < 1001; ++i) fill += filler;
        return rowsFirst ? rows + fill : fill + rows;
    };
    // The whole text's outcome, as the action's body gives it on it.
    struct Key {
        A action;
        std::u16string_view at; // the caret is put after this
        bool ctrlC = false;     // C-c C-c rather than the action
    };
    const auto whole = [](const Key& key, const EditContext& context) {
        return commitBuffer(context, [&key](EmacsBuffer& b) {
            Tables::requireTable(b);
            if (key.ctrlC) {
                Tables::tableMaybeEvalFormula(b);
                Tables::tableAlign(b);
                return;
            }
            switch (key.action) {
            case A::align: Tables::tableAlign(b); break;
            case A::nextField: Tables::tableNextField(b); break;
            case A::previousField: Tables::tablePreviousField(b); break;
            case A::nextRow: Tables::tableNextRow(b); break;
            case A::moveRowUp: Tables::tableMoveRow(b, true); break;
            case A::moveRowDown: Tables::tableMoveRow(b, false); break;
            case A::killRow: Tables::tableKillRow(b); break;
            case A::insertRowAbove: Tables::tableInsertRow(b, false); break;
            case A::insertHline: Tables::tableInsertHline(b, false); break;
            default: break;
            }
        }, context.tree());
    };
    const auto shown = [](const EditContext& context, const CommandStep& step) {
        if (auto m = step.failureMessage()) return "failed: " + utf8(*m);
        const EditResult* result = step.editResult();
        if (!result) return std::string("no commit");
        std::u16string out = applyEdits(context.text(), result->edits);
        if (result->selection && !result->selection->empty())
            out.insert(static_cast<size_t>(result->selection->front().start), 1, caret);
        std::string text = utf8(out);
        for (const auto& effect : result->effects)
            if (auto m = effect.as<Effect::Message>()) text += " {" + utf8(m->text) + "}";
        return text;
    };
    struct Case {
        const char* name;
        std::u16string before, after;
        bool crlf = false, rowsFirst = false;
    } files[] = {
        {"the file's start and end", u"", u""},
        {"rows at the table's start", u"", u"", false, true},
        {"under a heading", u"* Table\n", u"words after\n"},
        {"after a startup line", u"#+STARTUP: showall\n* Table\n", u"* Next\nbody\n"},
        {"CR LF", u"* Table\r\n", u"words after\r\n", true},
        {"CR LF, rows at the table's start", u"", u"after\r\n", true, true},
        {"formulas after it", u"* Table\n", u"#+TBLFM: $2=1\n"},
    };
    const Key keys[] = {
        {A::nextField, u"| a20"},     {A::nextField, u"| a24 | b24 | c24"}, {A::nextField, u"| a34 | b34 | c34"},
        {A::previousField, u"| a26"}, {A::previousField, u"| a11"},         {A::nextRow, u"| a20 | b"},
        {A::nextRow, u"| a34"},       {A::moveRowDown, u"| a20 | b"},       {A::moveRowUp, u"| a11"},
        {A::moveRowUp, u"| a12"},     {A::moveRowDown, u"| a34"},           {A::killRow, u"| a21"},
        {A::insertRowAbove, u"| a20"}, {A::insertHline, u"| a21"},          {A::align, u"| a20"},
        {A::align, u"| a20", true},    {A::align, u"| a12 | ", true},       {A::align, u"| a34 | b3", true},
    };
    for (const auto& f : files) {
        std::u16string before = f.before, after = f.after;
        if (f.crlf) before = toCRLF(before), after = toCRLF(after);
        const std::u16string text = before + table(f.crlf ? u"\r\n" : u"\n", f.rowsFirst) + after;
        auto shared = std::make_shared<const std::u16string>(text);
        const OrgTree tree = parseDocument(text);
        for (const auto& k : keys) {
            const auto point = static_cast<std::int64_t>(text.find(k.at) + k.at.size());
            const EditContext context(1, shared, tree, {TextRange{point, point}}, fixedNow(), CalendarContext::utc(), {},
                                      {}, EditingOptions::org());
            int made = 0;
            const EditContext lazy = madeOnRead(context, made);
            const std::string expected = shown(context, whole(k, context));
            const std::string got = shown(context, k.ctrlC ? CtrlCCtrlC().run(lazy) : TableCommand(k.action).run(lazy));
            const std::string where = std::string(f.name) + ", " +
                                      (k.ctrlC ? "C-c C-c" : utf8(TableCommand::rawValue(k.action))) + " after " +
                                      utf8(std::u16string(k.at));
            EXPECT_EQ(got, expected) << where;
            if (!k.ctrlC || f.after.find(u"#+TBLFM") == std::u16string::npos) {
                EXPECT_EQ(made, 0) << where;
            }
        }
    }
}

} // namespace
