/*
 * Exercises the round trip of editing a table's formulas or one field in a separate text: a
 * BlockEdit is made from a document and a point, its content is compared, and changed content is
 * then written back through ReplaceBlockLines. Fixtures are document strings, some with a caret
 * mark that gives the point, and each context is built from such a string at a fixed time in UTC.
 * Results are compared as UTF-8 strings that join the new document with the messages shown, so one
 * expectation covers both. An edit carries its own range and original text, which lets the tests
 * install it into a document other than the one it came from.
 */
#include <gtest/gtest.h>

#include "../CommandTesting.h"
#include "OrgCore/Commands/Editing/BlockEditing.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "OrgCore/Commands/Tables/TableEditors.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

constexpr char16_t caret = u'\u25AE';

// The point is an offset in UTF-16 units into the text with the mark already taken out.
struct Fixture {
    std::u16string text;
    std::int64_t point = 0;
};

Fixture unmarked(std::u16string_view written) {
    Fixture f{std::u16string(written), 0};
    // Only the first mark is removed, and it is one UTF-16 unit, so erasing one unit is enough.
    // "a▮b" gives "ab" with point 1; text without a mark keeps point 0.
    if (auto at = f.text.find(caret); at != std::u16string::npos) {
        f.point = static_cast<std::int64_t>(at);
        f.text.erase(at, 1);
    }
    return f;
}

EditContext contextOf(const std::u16string& text, std::int64_t point) {
    // The selection is a single empty range, a plain caret at the point.
    return EditContext(1, std::make_shared<const std::u16string>(text), parseDocument(text),
                       {TextRange{point, point}}, fixedNow(), CalendarContext::utc(), {}, {},
                       EditingOptions::org());
}

// The text after installing `content` for the edit, with the messages.
std::string install(const std::u16string& text, const BlockEdit& edit, std::u16string content) {
    // The caret is at 0 wherever the edit was opened, so the place to write must come from the
    // edit itself.
    const auto context = contextOf(text, 0);
    const auto step = ReplaceBlockLines(edit, std::move(content)).run(context);
    // This return has to come first, because the lines below dereference the edit result without
    // checking it.
    if (auto m = step.failureMessage()) return "failed: " + utf8(*m);
    std::string out = utf8(applyEdits(context.text(), step.editResult()->edits));
    // Messages follow the document in braces, in the order of the effects. Effects of other kinds
    // leave no trace in the string.
    for (const auto& effect : step.editResult()->effects)
        if (auto m = effect.as<Effect::Message>()) out += "{" + utf8(m->text) + "}";
    return out;
}

// The tests rely on offsets here: 2 is inside "Intro", 6 starts the table, 8 is the "a" field and
// 26 starts the "| 1" row. The formulas are out of order, and a blank line separates them from the
// table.
const std::u16string table = u"Intro\n"
                             u"| a | b |\n"
                             u"|---+---|\n"
                             u"| 1 | 2 |\n"
                             u"\n"
                             u"#+TBLFM: @1$2=3::$1=2::$name=4::$2=$1+1\n"
                             u"after\n";

TEST(FormulaEditor, FormulasGroupedAndSorted) {
    const auto edit = BlockEdit::formulas(static_cast<std::int64_t>(table.find(u"| 1")), table);
    ASSERT_TRUE(edit);
    EXPECT_EQ(utf8(edit->content), "# Column Formulas\n"
                                   "$1 = 2\n"
                                   "$2 = $1+1\n"
                                   "\n"
                                   "# Field and Range Formulas\n"
                                   "@1$2 = 3\n"
                                   "\n"
                                   "# Named Field Formulas\n"
                                   "$name = 4\n");
    // From a row, the range runs from the first table line through the formula line and its line
    // end, taking in the blank line between.
    EXPECT_EQ(edit->range, (TextRange{6, static_cast<std::int64_t>(table.find(u"after"))}));
    EXPECT_EQ(edit->title(), u"Editing table formulas");

    // From the #+TBLFM line the edit covers that line only.
    const auto fromLine = BlockEdit::formulas(static_cast<std::int64_t>(table.find(u"#+TBLFM")) + 3, table);
    ASSERT_TRUE(fromLine);
    EXPECT_EQ(fromLine->content, edit->content);
    EXPECT_EQ(utf8(fromLine->original), "#+TBLFM: @1$2=3::$1=2::$name=4::$2=$1+1\n");

    // Neither a point outside the table nor a formula line with no table above it yields an edit.
    EXPECT_EQ(BlockEdit::formulas(2, table), std::nullopt);
    EXPECT_EQ(BlockEdit::formulas(0, u"#+TBLFM: $1=2\n"), std::nullopt);
    // Every caret place on a table's line finds the table, from the line's
    // first unit to its end, with LF or CR LF ends, and none just past it.
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        const std::u16string small = u"x" + end + u"| a |" + end + u"#+TBLFM: $1=2" + end + u"y";
        const auto row = static_cast<std::int64_t>(small.find(u'|'));
        // With LF ends the row starts at 2, so the points are 2, 4, 7 (the row's end) and 11,
        // three units into the formula line.
        for (const std::int64_t at : {row, row + 2, row + 5, row + 5 + std::int64_t(end.size()) + 3})
            EXPECT_TRUE(BlockEdit::formulas(at, small)) << at;
        EXPECT_FALSE(BlockEdit::formulas(row - 1, small));
        EXPECT_FALSE(BlockEdit::formulas(static_cast<std::int64_t>(small.size()), small));
        // The formula line is 13 units long and here ends the text without a line end. With LF the
        // point is 2+5+1+13 = 21, exactly the text's length.
        EXPECT_TRUE(BlockEdit::formulas(std::int64_t(row + 5 + end.size() + 13),
                                        small.substr(0, small.size() - 1 - end.size())));
    }
    // The edit-special command offers it where no block is.
    const auto step = EditSpecial().run(contextOf(table, 8));
    ASSERT_TRUE(step.isExternal());
    EXPECT_EQ(step.request()->as<ExternalRequest::EditBlock>()->block->kind, u"formulas");
}

// C-c ' is offered on a table's row exactly where the formula editor opens
// there. Where the table has two data lines or more (however many rules
// come first) that is told without the whole text made.
TEST(FormulaEditor, OfferedOnARowWhereItOpens) {
    const struct {
        std::u16string_view fixture;
        bool twoDataLines;
    } cases[] = {
        {u"| a | b |\n|---+---|\n| 1 | ▮2 |\n", true},
        {u"x\n\n|-----|\n|-----|\n| a▮ |\n|---|\n| b |\ny\n", true},
        {u"| a▮ | b |\n| 1 | 2 |\n#+TBLFM: $2=$1\n", true},
        {u"- item\n  | a |\n  | b▮ |\n", true},
        {u"| on▮ly |\n|------|\n", false},
        {u"|---|\n| o▮ne |\n|---|\n", false},
    };
    for (const auto& c : cases) {
        for (const bool crlf : {false, true}) {
            // Line ends are converted before the mark is read, so the point counts the added CRs:
            // the first case gives 26 with LF and 28 with CR LF.
            const Fixture f = unmarked(crlf ? toCRLF(c.fixture) : std::u16string(c.fixture));
            int made = 0;
            const EditContext lazy = madeOnRead(contextOf(f.text, f.point), made);
            const std::string where = utf8(c.fixture) + (crlf ? " (CR LF)" : "");
            EXPECT_EQ(EditSpecial().applies(lazy), BlockEdit::formulas(f.point, f.text).has_value()) << where;
            // With a single data line only the agreement above is required; the count of texts
            // made is left open.
            if (c.twoDataLines) {
                EXPECT_TRUE(EditSpecial().applies(lazy)) << where;
                EXPECT_EQ(made, 0) << where;
            }
        }
    }
}

TEST(FormulaEditor, ReadingTheEditedText) {
    using F = Tables::Formula;
    // Comments and formulas with an empty right side are dropped, and a continuation line joins
    // its formula with one space. The list comes back last formula first.
    EXPECT_EQ(
        BlockEdit::parseFormulas(u"# Column Formulas\n$1 = 2\n$3 = vsum(\n   @2..@3)\n\n# x\n@2$1 =   \n"
                                 u"$total = $1*2\n"),
        (std::vector<F>{{u"$total", u"$1*2"}, {u"$3", u"vsum( @2..@3)"}, {u"$1", u"2"}}));
    try {
        BlockEdit::parseFormulas(u"$1 = 2\n$1 = 3\n");
        FAIL();
    } catch (const EmacsBuffer::UserError& error) {
        EXPECT_EQ(utf8(error.message()), "Double formulas for $1");
    }
}

TEST(FormulaEditor, InstallingWritesTheFormulaLineOnly) {
    const auto edit = *BlockEdit::formulas(8, table);
    // The content replaces the whole set, so $1 and $name, left out of it, vanish from the line.
    // The order written is that of the edited text.
    EXPECT_EQ(
        install(table, edit, u"# Column Formulas\n$2 = $1*10\n\n# Field and Range Formulas\n@1$2 = 3\n"),
        "Intro\n| a | b |\n|---+---|\n| 1 | 2 |\n\n#+TBLFM: $2=$1*10::@1$2=3\nafter\n"
        "{New formulas installed - Recalculate Table (C-c C-c on the #+TBLFM line) applies them.}");
    EXPECT_EQ(install(table, edit, u"$1 = 2\n$1 = 3\n"), "failed: Double formulas for $1");

    const std::u16string bare = u"| 1 |\n";
    // A table without a formula line still opens, with empty content, and installing adds a
    // #+TBLFM line below it even when there are no formulas.
    const auto none = *BlockEdit::formulas(0, bare);
    EXPECT_EQ(none.content, u"");
    EXPECT_EQ(install(bare, none, u""), "| 1 |\n#+TBLFM: \n{New formulas installed - Recalculate Table (C-c "
                                        "C-c on the #+TBLFM line) applies them.}");
    // A changed table keeps its text and the edit goes to the clipboard.
    EXPECT_EQ(install(u"| 2 |\n", none, u"$1 = 3\n"), "| 2 |\n{The block changed while you edited it; its "
                                                      "edit wasn't saved. Your text is on the clipboard.}");
}

TEST(FieldEditor, OneFieldHandedOutAndWrittenBack) {
    const auto f = unmarked(u"| a | long text▮ here |\n|---+---|\n| 1 |  2 |\n");
    const auto step = TableEditField().run(contextOf(f.text, f.point));
    ASSERT_TRUE(step.isExternal());
    const BlockEdit edit = *step.request()->as<ExternalRequest::EditBlock>()->block;
    EXPECT_EQ(edit.content, u"long text here");
    EXPECT_EQ(edit.coordinate, u"@1$2");
    EXPECT_EQ(edit.title(), u"Editing field @1$2");
    // The range is the whole row without its line end, 6+14+2 = 22 units, not just the field.
    EXPECT_EQ(edit.range, (TextRange{0, 22}));

    // Comment lines are dropped, the rest are trimmed and joined with single spaces, and a bar
    // becomes \vert so that it can't split the field. The table is realigned too: the new field is
    // 28 wide, so the rule gets 30 dashes.
    EXPECT_EQ(install(f.text, edit, u"# a comment\nfirst line  \n  second | line\n\n"),
              "| a | first line second \\vert line |\n|---+------------------------------|\n| 1 |            "
              "                2 |\n");
    // Blank content empties the field, and the column shrinks to fit.
    EXPECT_EQ(install(f.text, edit, u"\n  \n"), "| a |   |\n|---+---|\n| 1 | 2 |\n");
}

TEST(FieldEditor, WhereThereIsNoField) {
    const std::pair<std::u16string_view, std::string> cases[] = {
        {u"Text▮\n| a |\n", "failed: Not at a table"},
        {u"|--▮-+---|\n| a | b |\n", "failed: Not in table data field"},
        {u"  ▮ | a |\n", "failed: Not in table data field"},
        {u"| a | b |▮  \n", "failed: Not in table data field"},
    };
    for (const auto& [fixture, expected] : cases) {
        const auto f = unmarked(fixture);
        const auto step = TableEditField().run(contextOf(f.text, f.point));
        // A step that doesn't fail reads "failed: (none)", which matches none of the expected
        // strings.
        EXPECT_EQ("failed: " + utf8(step.failureMessage() ? *step.failureMessage() : u"(none)"), expected)
            << utf8(fixture);
    }
    // Installing where the field no longer is writes nothing.
    const auto f = unmarked(u"| a | ▮b |\n");
    auto edit = *BlockEdit::field(f.point, f.text);
    // The original is made to equal the new document's line, also 9 units long, so the edit isn't
    // turned away as changed text and the missing field is what fails.
    edit.original = u"|---+---|";
    EXPECT_EQ(install(u"|---+---|\n", edit, u"x"), "failed: Not in table data field");
    EXPECT_EQ(Commands::command(u"org.table.edit-field")->title(), u"Edit Table Field");
}

} // namespace
