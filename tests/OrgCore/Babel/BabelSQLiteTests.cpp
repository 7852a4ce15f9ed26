/*
 * Checks sqlite blocks from planning to written results. Header arguments become the argument list
 * of the sqlite3 process, variables are put into the SQL or passed as CSV data files, and the rows
 * printed are read back into a scalar or a table. The choice between comma-separated and other
 * output is made in planning and kept in the finish kind, so that reading fits what the process
 * was told to print. The last tests run that path as a whole, including CR LF line ends and output
 * that can't be read.
 */
#include "BabelTesting.h"

#include "OrgCore/Babel/BabelSQLite.h"

namespace quivane {
namespace {

using namespace babel_testing;
using Babel::Cell;
using Babel::Value;
using Babel::VarValue;
using Rows = std::vector<std::optional<std::vector<std::u16string>>>;

// Gives the argument list, or an empty one if the job has none. The job must be a sqlite job, as
// its sqlite part is dereferenced unchecked.
std::vector<std::u16string> arguments(const BabelJob& job) { return job.sqlite->arguments.value_or(std::vector<std::u16string>{}); }

TEST(BabelSQLite, CommandLinesFromHeaderArguments) {
    // With no header arguments the output is CSV without column names.
    const BabelJob plain = planned(u"^#+begin_src sqlite\nselect 1;\n#+end_src\n");
    EXPECT_EQ(plain.sqlite->command, u"sqlite3 -noheader -csv");
    EXPECT_EQ(arguments(plain), (std::vector<std::u16string>{u"-noheader", u"-csv"}));
    // These two values are turned round for the block below, which asks for :list and column
    // names, so the reader knows not to expect this format.
    EXPECT_EQ(plain.finish.kind, (BabelJob::Finish::Kind{BabelJob::Finish::SQLite{true, false}}));
    // The body gets a line feed in front and one more at the end.
    EXPECT_EQ(plain.input, u"\nselect 1;\n\n");

    const BabelJob full = planned(u"^#+begin_src sqlite :colnames yes :separator | :nullvalue NA :echo :list "
                                  u":readonly yes :db \"my notes.db\"\nselect 1;\n#+end_src\n");
    // Every value is a word of its own, whatever it holds: nothing reaches a shell.
    EXPECT_EQ(arguments(full), (std::vector<std::u16string>{u"-header", u"-separator", u"|", u"-nullvalue", u"NA",
                                                             u"-echo", u"-list", u"-readonly", u"my notes.db"}));
    EXPECT_EQ(full.finish.kind, (BabelJob::Finish::Kind{BabelJob::Finish::SQLite{false, true}}));
    // A database name that starts with a dash would be taken for an option, so ./ is put before
    // it.
    EXPECT_EQ(arguments(planned(u"^#+begin_src sqlite :db -x.db\ns\n#+end_src\n")).back(), u"./-x.db");
    const auto* process = full.runnerAs<BabelJob::Process>();
    ASSERT_TRUE(process);
    EXPECT_EQ(process->executable, u"sqlite3");
    // The process gets the very list kept in the job's sqlite part.
    EXPECT_EQ(process->arguments, arguments(full));
}

TEST(BabelSQLite, VariablesBecomeTextOrDataFiles) {
    // A table with a horizontal line in the middle and a cell with quotes. The first cell is the
    // one a test varies.
    const auto table = [](std::u16string a) {
        return VarValue::table({std::vector<Cell>{Cell::text(a), Cell::number(u"2")}, std::nullopt,
                                std::vector<Cell>{Cell::text(u"say \"hi\""), Cell::number(u"3.5")}});
    };
    BabelJob base;
    // Names are matched without regard to case, so $T finds t and $Name finds name. A match
    // needn't end at a word's end: $NAMES turns into x followed by the S left over. Tables aren't
    // written into the SQL; a numbered token stands where their data file is named.
    const BabelJob job = Babel::sqliteJob(u".import $T t\n.import $u u\nselect $n, '$Name', $NAMES;",
                                          {{u"t", table(u"a,b")},
                                           {u"u", table(u"c")},
                                           {u"name", VarValue::scalar(u"x")},
                                           {u"n", VarValue::number(u"7")}},
                                          {}, base);
    EXPECT_EQ(job.input, u"\n.import __QUIVANE_DATA_FILE_0__ t\n.import __QUIVANE_DATA_FILE_1__ u\nselect 7, 'x', "
                         u"xS;\n\n");
    // The file is CSV: a cell with a comma or a quote is quoted, quotes inside are doubled, and
    // the horizontal line leaves no row.
    EXPECT_EQ(job.dataFiles.at(u"__QUIVANE_DATA_FILE_0__"), u"\"a,b\",2\n\"say \"\"hi\"\"\",3.5");
    EXPECT_EQ(job.dataFiles.size(), 2u);

    // Returns the message of a refused variable, or "(planned)" if it was taken, so that a missing
    // refusal shows up as a difference in text.
    auto failure = [&](std::u16string name, VarValue value) {
        try {
            Babel::sqliteJob(u"x", {{name, value}}, {}, base);
        } catch (const Babel::Failure& f) {
            return std::string(f.what());
        }
        return std::string("(planned)");
    };
    EXPECT_EQ(failure(u"a b", VarValue::number(u"1")), ":var a b isn't a variable name sqlite can take; nothing was run.");
    // A table is accepted but a list isn't, even with a single number in it.
    EXPECT_EQ(failure(u"l", VarValue::list({Cell::number(u"1")})),
              ":var l is a list, which sqlite blocks can't take; nothing was run.");
    // One such cell is enough to refuse the table. Spaces at either end, tabs and characters with
    // a meaning in Org are covered, whereas the comma and the quotes above pass.
    for (const char16_t* cell : {u" lead", u"trail ", u"a[1]", u"x@y", u"src_sh{ls}", u"tab\there"})
        EXPECT_EQ(failure(u"t", table(cell)), ":var t has a cell the Org exporter may change; nothing was run.")
            << utf16ToUtf8(cell);
}

TEST(BabelSQLite, OutputReadBack) {
    // A single field comes back as a scalar, not as a table of one cell.
    EXPECT_EQ(Babel::sqliteValue(u"42\n", true, false, false), Value::scalar(u"42"));
    EXPECT_EQ(Babel::sqliteValue(u"\"a b\"\n", true, false, false), Value::scalar(u"a b"));
    EXPECT_EQ(Babel::sqliteValue(u"1,2\n3,4\n", true, false, false),
              Value::table(Rows{std::vector<std::u16string>{u"1", u"2"}, std::vector<std::u16string>{u"3", u"4"}}));
    // With the second flag set the first row holds column names, and a horizontal line is put
    // after it.
    EXPECT_EQ(Babel::sqliteValue(u"a,b\n1,2\n", true, true, false),
              Value::table(Rows{std::vector<std::u16string>{u"a", u"b"}, std::nullopt,
                                std::vector<std::u16string>{u"1", u"2"}}));
    // The last flag asks for a scalar, so the text isn't split and keeps its line feed.
    EXPECT_EQ(Babel::sqliteValue(u"1,2\n", true, false, true), Value::scalar(u"1,2\n"));
    EXPECT_EQ(Babel::sqliteValue(u"", true, false, false), Value::scalar(u""));
    // Quoted fields: commas and line feeds inside, a doubled quote leaves one.
    EXPECT_EQ(Babel::convertRegion(u"\"x, y\",\"say \"\"hi\"\"\"\n\"two\nlines\",z\n", true),
              (std::vector<std::vector<std::u16string>>{{u"x, y", u"say \"hi\""}, {u"two lines", u"z"}}));
    // Short rows are padded; a bar in list output separates cells as in a table.
    EXPECT_EQ(Babel::convertRegion(u"1|2\n3\n", false),
              (std::vector<std::vector<std::u16string>>{{u"1", u"2"}, {u"3", u""}}));
    // Two spaces separate like one, so no empty cell appears between b and c, and the short row is
    // filled up to three cells.
    EXPECT_EQ(Babel::convertRegion(u"a b  c\nd\n", false),
              (std::vector<std::vector<std::u16string>>{{u"a", u"b", u"c"}, {u"d", u"", u""}}));
    EXPECT_EQ(Babel::convertRegion(u"a\tb\nc\td\n", false),
              (std::vector<std::vector<std::u16string>>{{u"a", u"b"}, {u"c", u"d"}}));
    // A region that ends on an empty line can't be read without the comma separator.
    EXPECT_EQ(Babel::convertRegion(u"1 2\n\n", false), std::nullopt);
    // The same empty line at the end is no obstacle when commas separate the fields.
    EXPECT_TRUE(Babel::convertRegion(u"1,2\n\n", true).has_value());
    // A blank is kept as it is, a number is normalised, and quotes are left alone when they
    // enclose just a part of the text.
    EXPECT_EQ(Babel::babelRead(u" "), u" ");
    EXPECT_EQ(Babel::babelRead(u"007"), u"7");
    EXPECT_EQ(Babel::babelRead(u"\"a\" b"), u"\"a\" b");
}

// A block that sets csv mode itself gets rows ended in CR LF from the shell:
// the rows are read with either end, and the results take the document's.
TEST(BabelSQLite, CsvModeRowsTakeTheDocumentsLineEnds) {
    // The block switches the mode in its own body, so the planned arguments don't tell which line
    // ends will come.
    const std::u16string lf = u"#+begin_src sqlite :db x.db\n.mode csv\nselect 3, 1;\n#+end_src\n";
    const BabelJob job = planned(u"^" + lf);
    for (const char16_t* output : {u"3,1\r\n4,2\r\n", u"3,1\n4,2\n"})
        EXPECT_EQ(finished(job, out(output), lf), lf + u"\n#+RESULTS:\n| 3 | 1 |\n| 4 | 2 |\n");
    // For a single value, too, the CR has to go, or it would end up in the document behind the 7.
    EXPECT_EQ(finished(job, out(u"7\r\n"), lf), lf + u"\n#+RESULTS:\n: 7\n");

    // The CR LF run gives every fixture CR LF and its results back as LF,
    // which the lines above already compare; a CR LF document is spelled out
    // in the LF run.
    if (!testing::crlfRun()) {
        const std::u16string crlf = u"#+begin_src sqlite :db x.db\r\n.mode csv\r\nselect 3, 1;\r\n#+end_src\r\n";
        const BabelJob crlfJob = planned(u"^" + crlf);
        for (const char16_t* output : {u"3,1\r\n4,2\r\n", u"3,1\n4,2\n"})
            EXPECT_EQ(finished(crlfJob, out(output), crlf),
                      crlf + u"\r\n#+RESULTS:\r\n| 3 | 1 |\r\n| 4 | 2 |\r\n");
    }
    // Output read as one scalar keeps no CR of the shell's either.
    const std::u16string scalar = u"#+begin_src sqlite :db x.db :results scalar\n.mode csv\nselect 3, 1;\n#+end_src\n";
    // Each line gets its own colon, and the commas stay because the text isn't split into cells.
    EXPECT_EQ(finished(planned(u"^" + scalar), out(u"3,1\r\n4,2\r\n"), scalar),
              scalar + u"\n#+RESULTS:\n: 3,1\n: 4,2\n");
}

TEST(BabelSQLite, UnreadableOutputWritesNothing) {
    // With :list the output isn't read as comma-separated, so the rule about an empty line at the
    // end applies.
    const std::u16string text = u"#+begin_src sqlite :list\nselect 1;\n#+end_src\n";
    const BabelJob job = planned(u"^" + text);
    // The whole run fails instead of writing half a table, and the message is the reader's own.
    EXPECT_EQ(finished(job, out(u"1 2\n\n"), text), u"failed: Invalid search bound (wrong side of point)");
    // The same job with the same kind of rows works once the empty line is gone, so it was the
    // output and not the plan that failed.
    EXPECT_EQ(finished(job, out(u"1 2\n3 4\n"), text), text + u"\n#+RESULTS:\n| 1 | 2 |\n| 3 | 4 |\n");
    const std::u16string plain = u"#+begin_src sqlite\nselect 1;\n#+end_src\n";
    EXPECT_EQ(finished(planned(u"^" + plain), out(u"7\n"), plain), plain + u"\n#+RESULTS:\n: 7\n");
}

} // namespace
} // namespace quivane
