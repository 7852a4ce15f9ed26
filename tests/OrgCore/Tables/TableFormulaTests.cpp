/*
 * Recalculates Org tables held in text buffers and compares the resulting text, or the error, with
 * what is expected. The earlier tests mostly go through recalc, which turns a fixture into a
 * buffer, runs the formulas and renders the outcome as one string; tests that must look at the
 * buffer after an exception, or read single fields, call tableRecalculate themselves. The later
 * tests call the steps below it directly: reading the formula line, analysing rows, resolving
 * references and converting values. The hook for remote tables outlives a single call, so a test
 * that installs one resets it before it ends.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "OrgCore/Compute/CalcValue.h"
#include "OrgCore/Support/Interrupt.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Tables/TableFormulas.h"
#include "OrgCore/Tables/TableText.h"
#include "TableTesting.h"

using namespace quivane;
using namespace quivane::Tables;
using namespace quivane::tabletesting;

namespace {

// Recalculates the whole table at the caret (the first line without one);
// the text with the caret, or "error: " and the message.
std::string recalc(std::u16string_view fixture, bool all = true) {
    // With all set to false, only the row at the caret is computed.
    auto buffer = tableBuffer(fixture);
    try {
        tableRecalculate(*buffer, all, std::nullopt);
    } catch (const Calc::Unsupported& refusal) {
        // A refusal means that the construct isn't supported, and it is kept apart from a user
        // error. The target of the formula is added when the exception carries one, as in
        // "refused: formula syntax in $2".
        return "refused: " + refusal.reason() + (refusal.formula() ? " in " + utf8(*refusal.formula()) : "");
    } catch (const EmacsBuffer::UserError& error) {
        return "error: " + utf8(error.message());
    }
    // A fixture without a caret gets plain text back, so its expected string needs no caret
    // either.
    if (fixture.find(caret) == std::u16string_view::npos)
        return utf8(quivane::testing::resultText(buffer->text()));
    return utf8(withCaret(*buffer));
}

// The five-line table of the reference examples: lines 0 to 4, dlines
// [0, 1, 3, 4].
const std::vector<std::u16string> fiveLines{u"|---|---|", u"| a | 1 |", u"|---|---|", u"| b | 2 |", u"| c | 3 |"};

TEST(TableFormulas, ColumnAndFieldFormulas) {
    EXPECT_EQ(recalc(u"| 1 | 2 |   |\n| 3 | 4 |   |\n#+TBLFM: $3=$1+$2\n"),
              "| 1 | 2 | 3 |\n| 3 | 4 | 7 |\n#+TBLFM: $3=$1+$2\n");
    // The field @2$4 adds 1+2+3+4 to 10. The last row's 10 is that value read back: column 4
    // between the two rules holds nothing else, so @2$4 has to be written before @>$4 is
    // evaluated.
    EXPECT_EQ(recalc(u"| x | a | b | s |\n|---+---+---+---|\n| ▮ | 1 | 2 |   |\n| | 3 | 4 |   |\n|---+---+---+---|\n"
                     u"| | | | |\n#+TBLFM: @>$4=vsum(@I..@II)::@2$4=vsum(@I$2..@II$3)\n"),
              "| x | a | b |  s |\n|---+---+---+----|\n| ▮  | 1 | 2 | 10 |\n|   | 3 | 4 |    |\n"
              "|---+---+---+----|\n|   |   |   | 10 |\n#+TBLFM: @>$4=vsum(@I..@II)::@2$4=vsum(@I$2..@II$3)\n");
}

TEST(TableFormulas, AWholeColumnFormulaFillsEveryRowUnderItsOwnModes) {
    // Each row's formula expands to the same long text; the modes of each
    // formula and what a row adds of its own still decide its value.
    std::u16string table;
    // One 2 and 299 ones add up to 301. The mean is 301/300 = 1.0033333, which three digits of
    // precision shorten to "1.", and the last column gives 2*1000+301 = 2301 in the first row and
    // 1*1000+301 = 1301 in the others.
    for (int row = 1; row <= 300; ++row)
        table += row == 1 ? u"| 2 | | | |\n" : u"| 1 | | | |\n";
    const std::u16string formulas =
        u"#+TBLFM: $2=vmean(@1$1..@>$1)::$3=vmean(@1$1..@>$1);p3::$4=$1*1000+vsum(@1$1..@>$1)\n";
    const std::string result = recalc(table + formulas);
    EXPECT_EQ(result.substr(0, result.find('\n')), "| 2 | 1.0033333 | 1. | 2301 |");
    // The formula line begins with "#", so the last line feed followed by a bar is the start of
    // the last table row.
    const std::size_t last = result.rfind("\n|");
    EXPECT_EQ(result.substr(last + 1, result.find('\n', last + 1) - last - 1),
              "| 1 | 1.0033333 | 1. | 1301 |");
}

TEST(TableFormulas, HeaderAboveTheFirstRuleIsSkippedAndRelativeRows) {
    // The range runs from the first row under the rule to the current row, which makes a running
    // total: 1, then 1+2 = 3, then 3+4 = 7. The header keeps its text although the column formula
    // names its column.
    EXPECT_EQ(recalc(u"| n | sum |\n|---+-----|\n| 1 |     |\n| 2 |     |\n| 4 |     |\n"
                     u"#+tblfm: $2=vsum(@I+1$1..@0$1)\n"),
              "| n | sum |\n|---+-----|\n| 1 |   1 |\n| 2 |   3 |\n| 4 |   7 |\n#+tblfm: $2=vsum(@I+1$1..@0$1)\n");
    // The first row has no row above it, so the relative reference fails there and ends the whole
    // run.
    EXPECT_EQ(recalc(u"| 1 |   |\n| 2 |   |\n#+TBLFM: $2=@-1$1\n"), "error: Row descriptor -1 leads outside table");
}

TEST(TableFormulas, NamesConstantsAndParameters) {
    // The "!" row names columns, the "$" row sets parameters and the CONSTANTS line adds g, so the
    // marked row gets 2*3+10+100 = 116. The name $xy must be read whole, not as $x followed by a
    // letter.
    EXPECT_EQ(recalc(u"| ! | x | xy | r |\n| # | 2 | 3 |   |\n| $ | rate=10 | | |\n"
                     u"#+TBLFM: $4=$x*$xy+$rate+$g\n#+CONSTANTS: g=100\n"),
              "| ! | x       | xy |   r |\n| # | 2       |  3 | 116 |\n| $ | rate=10 |    |     |\n"
              "#+TBLFM: $4=$x*$xy+$rate+$g\n#+CONSTANTS: g=100\n");
    // A constant defined by itself is refused instead of being expanded without end, and an
    // unknown name ends as a syntax refusal.
    EXPECT_EQ(recalc(u"| $ | a=$a |\n| # | 1 |\n#+TBLFM: $2=$a\n"), "refused: constants that refer to themselves in $2");
    EXPECT_EQ(recalc(u"| 1 |  |\n#+TBLFM: $2=$nothing\n"), "refused: formula syntax in $2");
}

TEST(TableFormulas, RemoteReferences) {
    const std::u16string prices = u"#+NAME: prices\n| apple | 3 |\n| pear | 5 |\n\n";
    // The table's name is matched without regard to case. @2$2 is the 5 of the second row, doubled
    // to 10; B1 in the next check is column 2 of row 1, which is 3.
    EXPECT_EQ(recalc(prices + u"| ▮ |\n#+TBLFM: @1$1=remote(PRICES,@2$2)*2\n"),
              utf8(prices) + "| ▮10 |\n#+TBLFM: @1$1=remote(PRICES,@2$2)*2\n");
    EXPECT_EQ(recalc(prices + u"| ▮ |\n#+TBLFM: @1$1=remote(prices,B1)\n"), utf8(prices) + "| ▮3 |\n#+TBLFM: @1$1=remote(prices,B1)\n");
    EXPECT_EQ(recalc(u"| |\n#+TBLFM: @1$1=remote(x,@1$1)\n"), "error: Can't find remote table \"x\"");
    // Here the name exists but a heading follows it instead of a table, which gives a different
    // message from a name that is nowhere in the text.
    EXPECT_EQ(recalc(u"#+NAME: t\n* H\n| ▮ |\n#+TBLFM: @1$1=remote(t,@1$1)\n"),
              "error: Cannot find a table at NAME or ID t");

    // The hook takes an id and returns the text of the document that holds it, or nothing when it
    // doesn't know the id. The table under the heading with that ID is then read, so the field
    // becomes 42+1.
    RemoteTables::install([](const std::u16string& id) -> std::optional<std::u16string> {
        if (id == u"abc") return u"* Elsewhere\n:PROPERTIES:\n:ID: abc\n:END:\n| 42 |\n";
        return std::nullopt;
    });
    EXPECT_EQ(recalc(u"| |\n#+TBLFM: @1$1=remote(abc,@1$1)+1\n"), "| 43 |\n#+TBLFM: @1$1=remote(abc,@1$1)+1\n");
    // Without this, later tests in the same process would still get their remote tables from the
    // hook.
    RemoteTables::reset();
}

TEST(TableFormulas, LispFormulasModesAndErrors) {
    // Each formula is the third field of a row holding 2 and 3. A bar or a line feed in a Lisp
    // result is written as "\vert" or "\n", since either would break the row. February 30 is first
    // carried over to March 1, and the added day then gives March 2.
    struct Case {
        std::u16string formula;
        std::string field;
    } cases[] = {
        {u"'(+ $1 $2);N", "5"},
        {u"'(concat $1 \"-\" $2)", "2-3"},
        {u"'(+ $1 $2);L", "5"},
        {u"'(list 1 2)", "#ERROR"},
        {u"'(car nil nil)", "#ERROR"},
        {u"'(org-lookup-first 3 '(1 2 3) '(a b c))", "c"},
        {u"'(concat \"a|b\" \"\\n\")", "a\\vertb\\n"},
        {u"$1/$2;%.2f", "0.67"},
        {u"$1/$2;f3", "0.667"},
        {u"$1+$2;T", "00:00:05"},
        {u"1:30;U", "01:30"},
        {u"x;N", "#ERROR"},
        {u"<2024-02-30 Fri 9:05>+1", "[2024-03-02 Sat 09:05]"},
    };
    for (const auto& c : cases) {
        const std::u16string table = u"| 2 | 3 | |\n#+TBLFM: $3=" + c.formula + u"\n";
        auto buffer = tableBuffer(table);
        tableRecalculate(*buffer, true, std::nullopt);
        const auto rows = tableToLisp(*buffer);
        ASSERT_FALSE(rows.empty());
        // A rule is an empty entry in the list of rows, so the row has to be checked before its
        // fields are indexed.
        ASSERT_TRUE(rows[0] && rows[0]->size() == 3) << utf8(buffer->text());
        EXPECT_EQ(utf8((*rows[0])[2]), c.field) << utf8(c.formula);
    }
    // A block that isn't there is a Lisp error; a construct org-sbe doesn't run is a refusal.
    EXPECT_EQ(recalc(u"| 1 |  |\n#+TBLFM: $2='(org-sbe \"x\")\n"), "| 1 | #ERROR |\n#+TBLFM: $2='(org-sbe \"x\")\n");
    EXPECT_EQ(recalc(u"| 1 |  |\n#+TBLFM: $2='(org-sbe 3)\n"),
              "refused: Lisp org-sbe with a block name that isn't a symbol in $2");
    EXPECT_EQ(recalc(u"| 1 |  |\n#+TBLFM: $2=$1;u\n"), "refused: format flag u in $2");
}

TEST(TableFormulas, RecalculationRules) {
    // Column and field formulas differ when the table is too narrow: $3=9 widens a one-column
    // table to three columns, while @1$3=1 stops with an error. A missing row is an error for a
    // single field but a refusal for a range of rows.
    struct Case {
        std::u16string table;
        std::string expected;
    } cases[] = {
        // A field formula wins over the column formula on its field.
        {u"| 1 |  |\n| 2 |  |\n#+TBLFM: $2=2::@2$2=1\n", "| 1 | 2 |\n| 2 | 1 |\n#+TBLFM: $2=2::@2$2=1\n"},
        {u"| 1 |\n| 2 |\n#+TBLFM: @1$1..@2$1=0::@2$1=1\n",
         "error: Several field/range formulas try to set @2$1"},
        {u"| 1 |\n#+TBLFM: @3$1=1\n", "error: Invalid row number in @3$1"},
        {u"| 1 |\n#+TBLFM: @1$3=1\n", "error: Missing columns in the table.  Aborting"},
        {u"| 1 |\n#+TBLFM: $3=9\n", "| 1 |   | 9 |\n#+TBLFM: $3=9\n"},
        {u"| 1 |\n#+TBLFM: @I$1=1\n", "error: Can't assign to hline relative reference"},
        {u"| 1 |\n#+TBLFM: $x=1\n", "error: Unknown field: x"},
        {u"| 1 |\n#+TBLFM: $2=1::$2=2\n", "error: Double definition `$2=' in TBLFM line, please fix by hand"},
        {u"|---|\n#+TBLFM: $1=1\n", "error: No data lines in table"},
        {u"| 1 |\n#+TBLFM: @5$1..@6$1=1\n", "refused: row out of range in @5$1..@6$1"},
        // Marked tables: only "#" and "*" lines, never "/" ones.
        {u"| # | 1 |  |\n|   | 2 |  |\n| / | 3 |  |\n#+TBLFM: $3=$2*10\n",
         "| # | 1 | 10 |\n|   | 2 |    |\n| / | 3 |    |\n#+TBLFM: $3=$2*10\n"},
        {u"| a | 1 |  |\n| / | 3 |  |\n#+TBLFM: $3=$2*10\n",
         "| a | 1 | 10 |\n| / | 3 |    |\n#+TBLFM: $3=$2*10\n"},
        // Named fields.
        {u"| _ | tot |\n|   |     |\n| # | 5   |\n#+TBLFM: $tot=@3$2*2\n",
         "| _ | tot |\n|   |  10 |\n| # |   5 |\n#+TBLFM: $tot=@3$2*2\n"},
        // A cell holding a reference to itself cannot loop.
        {u"| $2 | $1 |   |\n#+TBLFM: $3=$1+0\n", "error: Invalid field specifier \"$1\""},
        // No formula line: nothing changes, not even the alignment.
        {u"|  a | 1 |\n\ntext\n", "|  a | 1 |\n\ntext\n"},
        {u"| 1 |  |\r\n| 2 |  |\r\n#+TBLFM: $2=$1*2\r\n",
         utf8(quivane::testing::resultText(u"| 1 | 2 |\r\n| 2 | 4 |\r\n#+TBLFM: $2=$1*2\r\n"))},
        {u"| 1 | |\n\n#+TBLFM: $2=$1*3\n", "| 1 | 3 |\n\n#+TBLFM: $2=$1*3\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(recalc(c.table), c.expected) << utf8(c.table);
}

TEST(TableFormulas, ColumnZeroNamesNoField) {
    // Column 0 is outside every row: as a target, or as "$0" where the
    // current column is 0, it is refused before any field is read.
    const char16_t* const tables[] = {
        u"| a |\n#+TBLFM: $0=$0\n",   u"| a |\n#+TBLFM: $0=$0+1\n", u"| a |\n#+TBLFM: $0='(identity $0)\n",
        u"| a |\n#+TBLFM: @1$0=$0\n", u"| a |\n#+TBLFM: @1$0=1\n",
    };
    for (const char16_t* table : tables) {
        const std::string result = recalc(table);
        EXPECT_TRUE(result.starts_with("error: Invalid field specifier \"")) << result;
        // A NUL in the message would point to a character read from outside the row.
        EXPECT_EQ(result.find('\0'), std::string::npos);
    }
    // The caret before the first bar: "$0" is column 0 there too.
    auto buffer = tableBuffer(u"| a | b |\n");
    // Offset 0 lies before the first bar, so the current column is 0. The buffer has to be
    // unchanged after the throw.
    buffer->setPoint(0);
    EXPECT_THROW(tableEvalFormulaAtPoint(*buffer, u"$0"), EmacsBuffer::UserError);
    EXPECT_EQ(utf8(quivane::testing::resultText(buffer->text())), "| a | b |\n");
}

TEST(TableFormulas, CurrentRowOnlyAndCaret) {
    // The caret's row gets 2*3 = 6, while the first row stays blank although the column formula
    // covers it too.
    EXPECT_EQ(recalc(u"| 1 |   |\n| 2 | ▮  |\n#+TBLFM: $2=$1*3\n", false), "| 1 |   |\n| 2 | ▮6 |\n#+TBLFM: $2=$1*3\n");
    // The caret is on a plain line between the table and its formula line, and that line doesn't
    // count as part of the table.
    EXPECT_EQ(recalc(u"| a |\nplain ▮text\n#+TBLFM: $1=1\n"), "error: Not at a table");
}

TEST(TableFormulas, ErrorsKeepTheFieldsAlreadyWritten) {
    // The column formula runs first and writes 7, then the field formula fails. The last field
    // still has its two blanks, so the table wasn't aligned: alignment comes after all formulas.
    // The two halves check this for a refusal and for a user error.
    auto refused = tableBuffer(u"| 1 |  |  |\n|---|\n#+TBLFM: $2=7::@1$3=@II$1\n");
    EXPECT_THROW(tableRecalculate(*refused, true, std::nullopt), Calc::Unsupported);
    EXPECT_EQ(utf8(quivane::testing::resultText(refused->text())),
              "| 1 | 7 |  |\n|---|\n#+TBLFM: $2=7::@1$3=@II$1\n");
    auto failed = tableBuffer(u"| 1 |  |  |\n#+TBLFM: $2=7::@1$3=@-1$1\n");
    EXPECT_THROW(tableRecalculate(*failed, true, std::nullopt), EmacsBuffer::UserError);
    EXPECT_EQ(utf8(quivane::testing::resultText(failed->text())),
              "| 1 | 7 |  |\n#+TBLFM: $2=7::@1$3=@-1$1\n");
}

TEST(TableFormulas, LimitsRefuseWithASentence) {
    EXPECT_EQ(recalc(u"| 1 |\n#+TBLFM: $1001=1\n"), "error: A column formula can fill columns up to 1000, not 1001");
    std::u16string rows;
    // 1001 rows of 1000 columns would make 1,001,000 cells, so the table is refused although the
    // column number alone is within its limit.
    for (int i = 0; i < 1001; ++i) rows += u"| 1 |\n";
    EXPECT_EQ(recalc(rows + u"#+TBLFM: $1000=1\n"), "error: Tables are limited to 1,000,000 cells");
    // Two fields of 600,000 characters exceed the limit together, not singly.
    const std::u16string wide(600'000, u'x');
    EXPECT_EQ(recalc(u"| " + wide + u" | " + wide + u" |  |\n#+TBLFM: $3=@1$1..@1$2\n"),
              "error: The formula grows beyond 1,000,000 characters when its references are filled in");
    // Ranges are measured before a field is read, to the ends of the 64-bit columns.
    struct Case {
        // What counts is the size of a range, not how far out it lies: two fields at the top of
        // the 64-bit range are read as empty and add up to 0. Computing the size of the wider
        // ranges must not overflow.
        const char16_t* formula;
        std::string expected;
    } ranges[] = {
        {u"$2=vsum(@1$1..@1$9999999999)", "error: A range of the formula covers more than 1,000,000 fields"},
        {u"$2=vsum(@1$1..@1$-9223372036854775807)", "error: A range of the formula covers more than 1,000,000 fields"},
        {u"$2=vsum(@1$9223372036854775806..@1$9223372036854775807)", "| 1 | 0 |"},
        {u"@1$2..@1$9223372036854775807=1", "error: The formula's range covers more than 1,000,000 fields"},
    };
    for (const auto& c : ranges)
        EXPECT_EQ(recalc(u"| 1 |   |\n#+TBLFM: " + std::u16string(c.formula) + u"\n").substr(0, c.expected.size()),
                  c.expected)
            << utf8(c.formula);
}

TEST(TableFormulas, AColumnFormulaSeesTheValuesWrittenAboveInTheRangeItReads) {
    // Both ranges are long enough to be kept from row to row; the third
    // column's is read again after every value written into it.
    std::u16string table;
    for (int i = 0; i < 400; ++i) table += u"| 1 |   |   |\n";
    auto buffer = tableBuffer(table + u"#+TBLFM: $2=vsum(@1$1..@>$1)::$3=vcount(@1$3..@>$3)\n");
    tableRecalculate(*buffer, true, std::nullopt);
    const auto rows = tableToLisp(*buffer);
    ASSERT_EQ(rows.size(), 400u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        ASSERT_TRUE(rows[k] && rows[k]->size() == 3);
        // Column 1 doesn't change during the run, so every row gets the full sum of 400.
        EXPECT_EQ(utf8((*rows[k])[1]), "400");
        // Empty fields aren't counted, so row k+1 sees the k values written above it: 0 in the
        // first row and 399 in the last.
        EXPECT_EQ(utf8((*rows[k])[2]), std::to_string(k)) << "row " << k + 1;
    }
}

TEST(TableFormulas, ResultsThatWouldGrowTheTableAreRefused) {
    // A Lisp string doubled n times from ten characters: 10 * 2^n of them.
    auto doubled = [](int n) {
        return u"'(let ((s \"aaaaaaaaaa\")) (dotimes (i " + decimalText(n) + u") (setq s (concat s s))) s)";
    };
    std::u16string hundredRows;
    for (int i = 0; i < 100; ++i) hundredRows += u"| 1 |   |\n";
    struct Case {
        std::u16string table;
        std::string expected;
    } cases[] = {
        // 1,310,720 characters in one field.
        {u"| 1 |   |\n#+TBLFM: @1$2=" + doubled(17) + u"\n",
         "error: The formula's result is longer than 1,000,000 characters"},
        // 655,360 characters in each of a hundred fields.
        {hundredRows + u"#+TBLFM: $2=" + doubled(16) + u"\n",
         "error: The formulas' results would make this table longer than 64,000,000 characters"},
    };
    for (const auto& c : cases) {
        const std::string result = recalc(c.table);
        // The cut keeps a failure readable, since a wrong result here could be millions of
        // characters long.
        EXPECT_EQ(result.substr(0, 200), c.expected);
    }
    // One such field alone is written, but aligned it would pad every row:
    // the results stand unaligned, with the sentence.
    auto buffer = tableBuffer(hundredRows + u"#+TBLFM: @1$2=" + doubled(16) + u"\n");
    try {
        tableRecalculate(*buffer, true, std::nullopt);
        ADD_FAILURE() << "aligned a table of 65 million characters";
    } catch (const EmacsBuffer::UserError& error) {
        EXPECT_EQ(utf8(error.message()), "This table is too wide to align: aligned, it would hold 65,536,800 characters");
    }
    const std::u16string text = quivane::testing::resultText(buffer->text());
    const std::size_t firstEnd = text.find(u'\n');
    EXPECT_EQ(utf8(text.substr(0, 8)), "| 1 | aa");
    // The row is "| 1 | ", the 655,360 characters and " |", which is eight more. A hundred rows
    // padded to 655,368 make the 65,536,800 of the message.
    EXPECT_EQ(firstEnd, 655'360u + 8);
    EXPECT_EQ(utf8(text.substr(firstEnd + 1, 10)), "| 1 |   |\n");
}

TEST(TableFormulas, AStoppedRecalculationWritesNothing) {
    // The remote table's hook asks the recalculation to stop, as a person
    // waiting for it would: the field formula after it never runs, and the
    // fields written before stay unwritten.
    std::atomic<bool> stop{false};
    // The hook still returns a valid table after setting the flag, so it is the flag, and not a
    // failed lookup, that ends the run.
    RemoteTables::install([&stop](const std::u16string&) -> std::optional<std::u16string> {
        stop = true;
        return u"* Elsewhere\n:PROPERTIES:\n:ID: far\n:END:\n| 42 |\n";
    });
    const std::u16string table = u"| 1 |   |\n| 2 |   |\n| 3 |   |\n#+TBLFM: @1$2=7::@2$2=remote(far,@1$1)::@3$2=9\n";
    auto buffer = tableBuffer(table);
    {
        // The flag applies only while the scope lives; the inner block ends it before the last
        // recalculation, because stop stays true.
        InterruptScope scope(stop);
        EXPECT_THROW(tableRecalculate(*buffer, true, std::nullopt), Interrupted);
    }
    RemoteTables::reset();
    // Unlike after an error, even the 7 computed for @1$2 before the stop is absent: an
    // interrupted run leaves the text as it was.
    EXPECT_EQ(utf8(quivane::testing::resultText(buffer->text())), utf8(quivane::testing::resultText(table)));
    // Outside the scope the same table is recalculated whole.
    EXPECT_EQ(recalc(u"| 1 |   |\n#+TBLFM: @1$2=7\n"), "| 1 | 7 |\n#+TBLFM: @1$2=7\n");
}

TEST(TableFormulas, ReferencesThatGrowEndWithAnError) {
    // The fields refer to each other: expansion stops instead of growing forever.
    EXPECT_EQ(recalc(u"| @1$2 | @1$1 |   |\n#+TBLFM: $3=@1$1+0\n").rfind("error: Spreadsheet error: invalid reference \"", 0), 0u);
    EXPECT_EQ(recalc(u"| $2 | $1 |   |\n#+TBLFM: $3=$1+0\n"), "error: Invalid field specifier \"$1\"");
}

TEST(TableFormulas, IterationUntilStableAndItsLimit) {
    // The last pass is the one that finds nothing to change, and it counts. In the second case $2
    // reads $3 before $3 gets its 5, the second pass brings the 5 to $2, and the third confirms
    // it. In the last case ten passes add 1 each, from 1 to 11.
    struct Case {
        std::u16string table;
        std::string message;
        std::string result;
    } cases[] = {
        {u"| 1 | 2 |\n#+TBLFM: $2=$1*2\n", "Table was already stable", "| 1 | 2 |"},
        // Each pass copies the value one column further.
        {u"| 5 |   |   |\n#+TBLFM: $2=$3::$3=$1\n", "Convergence after 3 iterations", "| 5 | 5 | 5 |"},
        {u"| 1 |\n#+TBLFM: $1=$1+1\n", "No convergence after 10 iterations", "| 11 |"},
    };
    for (const auto& c : cases) {
        auto buffer = tableBuffer(c.table);
        EXPECT_EQ(utf8(tableIterate(*buffer)), c.message) << utf8(c.table);
        EXPECT_EQ(utf8(quivane::testing::resultText(buffer->text())).substr(0, c.result.size()), c.result);
    }
}

TEST(TableFormulaReading, StoredFormulasAndFormulaLine) {
    // A part without an equals sign or with nothing after it is dropped, blanks around each side
    // are trimmed, and a named target loses its "$" while a column target keeps it.
    EXPECT_EQ(storedFormulas(u"$3=$1+$2 :: $4=$3*2::$3= ::junk::$total = vsum(@I..@II) "),
              (std::vector<Formula>{{u"$3", u"$1+$2"}, {u"$4", u"$3*2"}, {u"total", u"vsum(@I..@II)"}}));
    // The search starts at offset 4, just after the table. A blank line may come before the
    // formula line, but other text ends the search.
    EXPECT_EQ(firstTblfm(u"|a|\n\n  #+tblfm: $1=2  \n", 4), u"$1=2");
    EXPECT_EQ(firstTblfm(u"|a|\ntext\n#+TBLFM: $1=2\n", 4), std::nullopt);
    // The outer bars produce no fields of their own, while an empty field between two bars is
    // kept.
    EXPECT_EQ(splitFields(u"|a||b|", u" *\\| *"), (std::vector<std::u16string>{u"a", u"", u"b"}));
}

TEST(TableFormulaReading, Analysis) {
    const auto a = tableAnalyze({u"|-|", u"| a |", u"|-|", u"| b |"}, 0);
    // Entry 0 is a filler, so that row n is found at dlines[n]. The types have one more entry than
    // there are lines, an extra rule after the last one.
    EXPECT_EQ(a.dlines, (std::vector<std::int64_t>{0, 1, 3}));
    EXPECT_EQ(a.types, (std::vector<bool>{true, false, true, false, true}));
    const auto named = tableAnalyze({u"| ! | a | 1b | c |", u"| ^ | x |", u"| _ | y |"}, 0);
    // "1b" begins with a digit and is no name, yet it still takes up its column, so c is column 4.
    EXPECT_EQ(named.columnNames, (std::vector<TableAnalysis::ColumnName>{{u"a", 2}, {u"c", 4}}));
    EXPECT_EQ(named.ncol, 4);
    EXPECT_TRUE(named.marked);
    ASSERT_EQ(named.namedFields.size(), 1u);
    EXPECT_EQ(named.namedFields[0], (TableAnalysis::NamedField{u"x", 0, 2}));
}

TEST(TableReferences, RowDescriptorsRangesAndMarkers) {
    const auto a = tableAnalyze(fiveLines, 0);
    EXPECT_EQ(descriptorLine(u"I", 1, a), 0);
    EXPECT_EQ(descriptorLine(u"II", 1, a), 2);
    EXPECT_EQ(descriptorLine(u"III", 1, a), 4);
    EXPECT_EQ(descriptorLine(u"II+1", 1, a), 3);
    EXPECT_EQ(descriptorLine(u"3", 1, a), 4);
    EXPECT_EQ(descriptorLine(u"0", 3, a), 3);
    EXPECT_EQ(descriptorLine(u"-1", 3, a), 1);
    EXPECT_EQ(descriptorLine(u"+1", 3, a), 4);
    EXPECT_THROW(descriptorLine(u"IIII", 1, a), EmacsBuffer::UserError);
    EXPECT_THROW(descriptorLine(u"I-1", 1, a), EmacsBuffer::UserError);
    EXPECT_THROW(descriptorLine(u"I3", 1, a), EmacsBuffer::UserError);
    // A row number past the end is refused as unsupported, whereas leaving the table by a relative
    // step is a user error.
    EXPECT_THROW(descriptorLine(u"4", 1, a), Calc::Unsupported);
    EXPECT_THROW(descriptorLine(u"-1", 1, a), EmacsBuffer::UserError);

    TableSheet sheet(fiveLines, 0, FormulaContext{});
    auto range = [](std::vector<std::u16string> t) { return TableRangeValue{RangeValue{std::move(t)}}; };
    // The two numbers are the current line and column, used where the reference leaves one out or
    // is relative. Corners may come in either order, rules contribute no fields, and a range of
    // one field yields a single value instead of a list.
    EXPECT_EQ(sheet.tableRange(u"@2$1..@3$2", 1, 1), range({u"b", u"2", u"c", u"3"}));
    EXPECT_EQ(sheet.tableRange(u"@3$2..@2$1", 1, 1), range({u"b", u"2", u"c", u"3"}));
    EXPECT_EQ(sheet.tableRange(u"@I$2..@II$2", 1, 1), range({u"1"}));
    EXPECT_EQ(sheet.tableRange(u"@2$1..@2$1", 1, 1), TableRangeValue{FieldValue{u"b"}});
    EXPECT_EQ(sheet.tableRange(u"$1..$2", 4, 1), range({u"c", u"3"}));
    EXPECT_EQ(sheet.tableRange(u"@$2", 4, 1), TableRangeValue{FieldValue{u"3"}});
    EXPECT_EQ(sheet.tableRange(u"@-1$+1", 4, 1), TableRangeValue{FieldValue{u"2"}});
    // Both ends name the rule itself, so there is no field to collect.
    EXPECT_EQ(sheet.tableRange(u"@I$1..@I$2", 1, 1), range({}));

    EXPECT_EQ(handleFirstLast(u"vsum(@<$<..@>$>)", a), u"vsum(@1$1..@3$2)");
    EXPECT_EQ(handleFirstLast(u"@>>", a), u"@2");
    // The last row of another table can't be known from this one's analysis, so references inside
    // remote stay as written.
    EXPECT_EQ(handleFirstLast(u"remote(t,@>$1)", a), u"remote(t,@>$1)");
    try {
        handleFirstLast(u"@>>>>", a);
        ADD_FAILURE();
    } catch (const EmacsBuffer::UserError& e) {
        EXPECT_EQ(utf8(e.message()), "Reference \"@>>>>\" in expression \"@>>>>\" points outside table");
    }
    EXPECT_EQ(lineToDline(2, a, false), 2);
    EXPECT_EQ(lineToDline(2, a, true), 1);
    EXPECT_EQ(lineToDline(0, a, false), std::nullopt);
    EXPECT_EQ(lineToDline(4, a, false), 3);
    // Row 2 is given before row 1, yet the corners come out in ascending order.
    EXPECT_EQ(rangeCorners(u"@2$3..@1", a), (Corners{1, 1, 3, 3}));
}

TEST(TableReferences, MakeReference) {
    const TableRangeValue empty = FieldValue{u""};
    const TableRangeValue list = RangeValue{{u"1", u"", u"x"}};
    // As the results show, the first flag keeps empty fields, the second turns text into numbers,
    // so that x becomes 0, and the last value selects the form: 0 a Calc vector, 1 Lisp with
    // quoted strings, 2 bare text. An empty field that is kept becomes nan, or 0 when numbers are
    // asked for.
    EXPECT_EQ(makeReference(empty, {}), u"(0)");
    EXPECT_EQ(makeReference(empty, {true, false, 0}), u"nan");
    EXPECT_EQ(makeReference(empty, {true, true, 0}), u"(0)");
    EXPECT_EQ(makeReference(FieldValue{u"3.50"}, {false, true, 0}), u"(3.5)");
    EXPECT_EQ(makeReference(list, {}), u"[1,x]");
    EXPECT_EQ(makeReference(list, {true, false, 0}), u"[1,nan,x]");
    EXPECT_EQ(makeReference(list, {false, true, 0}), u"[1,0]");
    EXPECT_EQ(makeReference(list, {false, false, 1}), u"\"1\" \"x\"");
    EXPECT_EQ(makeReference(list, {false, true, 1}), u"1 0");
    EXPECT_EQ(makeReference(list, {false, false, 2}), u"1 x");
}

TEST(TableModes, DurationsDatesAndNumbers) {
    // 1:30 is 3600+1800 seconds. A timestamp isn't taken for a duration although it contains
    // 10:30, and a plain number passes through without its trailing zero.
    EXPECT_EQ(timeStringToSeconds(u"1:30"), u"5400");
    EXPECT_EQ(timeStringToSeconds(u"-0:45"), u"-2700");
    EXPECT_EQ(timeStringToSeconds(u"1:02:03"), u"3723");
    EXPECT_EQ(timeStringToSeconds(u"[2024-01-05 Fri 10:30]"), u"0");
    EXPECT_EQ(timeStringToSeconds(u"2.50"), u"2.5");
    EXPECT_THROW(timeStringToSeconds(u"99999999999999999999:00"), Calc::Unsupported);
    EXPECT_EQ(secondsToString(5400, DurationFormat::hoursMinutesSeconds), u"01:30:00");
    EXPECT_EQ(secondsToString(5400, DurationFormat::hoursMinutes), u"01:30");
    EXPECT_EQ(secondsToString(5400, DurationFormat::decimalHours), u"1.50");
    // The 30 spare seconds are cut off, not rounded, and the sign goes in front of the whole.
    EXPECT_EQ(secondsToString(-90, DurationFormat::hoursMinutes), u"-00:01");
    // Hours don't wrap at a day: 360000/3600 = 100.
    EXPECT_EQ(secondsToString(360000, DurationFormat::hoursMinutesSeconds), u"100:00:00");
    EXPECT_THROW(secondsToString(1e16, DurationFormat::hoursMinutes), Calc::Unsupported);
    // February 2024 has 29 days, so the 30th becomes March 1, and the hour gets its second digit.
    EXPECT_EQ(normalizeTimestamps(u"<2024-02-30 Fri 9:05>"), u"<2024-03-01 Fri 09:05>");
    EXPECT_EQ(integer(u"+12"), 12);
    try {
        integer(u"1000000000");
        ADD_FAILURE();
    } catch (const Calc::Unsupported& e) {
        EXPECT_EQ(e.reason(), "number size 1000000000");
    }
    // Letters count in base 26 and in either case, so aa is 26+1 = 27. In the next check nothing
    // is converted after "$" or "@", before another letter, or with three letters.
    EXPECT_EQ(refsToRC(u"B3+aa10"), u"@3$2+@10$27");
    EXPECT_EQ(refsToRC(u"$B3 @B3 B3x ABC1"), u"$B3 @B3 B3x ABC1");
    // The longest numeric start is used and the rest ignored, so the x does no harm. A leading
    // blank already ends the number, which gives 0.
    EXPECT_DOUBLE_EQ(stringToNumber(u"-1.5e2x"), -150);
    EXPECT_DOUBLE_EQ(stringToNumber(u" 3"), 0);
}

} // namespace
