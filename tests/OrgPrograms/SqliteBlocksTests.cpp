#include "OrgPrograms/SqliteBlocks.h"

#include "OrgCore/Babel/BabelSQLite.h"
#include "OrgPrograms/ProgramLookup.h"
#include "ProgramTesting.h"

#include <stop_token>

namespace quivane {
namespace {

using namespace testing_programs;
using Babel::Cell;
using Babel::VarValue;

class SqliteBlocksTest : public ::testing::Test {
protected:
    // The job of an sqlite block with these header arguments and variables.
    BabelJob job(std::u16string sql, Babel::Layer headers = {}, Babel::Variables vars = {}) {
        Babel::Params params;
        for (auto& [key, value] : headers) params.merge(key, value);
        return Babel::sqliteJob(sql, vars, params, BabelJob{});
    }

    BabelOutput run(const BabelJob& j, SqliteBlocks::Seconds timeout = SqliteBlocks::Seconds(30),
                    std::stop_token stop = {}) {
        auto output = SqliteBlocks::run(j, doc.path(), timeout, stop);
        EXPECT_TRUE(output.has_value());
        return output.value_or(BabelOutput{});
    }

    std::u16string stdoutOf(std::u16string sql, Babel::Layer headers = {}, Babel::Variables vars = {}) {
        const BabelOutput output = run(job(std::move(sql), std::move(headers), std::move(vars)));
        EXPECT_EQ(output.stderrText, u"");
        return output.stdoutText;
    }

    PrivateTmp tmp;
    TempFolder doc;
};

TEST_F(SqliteBlocksTest, OutputModesLikeTheShell) {
    const std::u16string rows = u"select 1 as a, 'bb' as longname union all select 22, 'c';";
    EXPECT_EQ(stdoutOf(u"select 1, 'a b', '', null, 2.5, 'x,y', 'q\"r';"), u"1,\"a b\",\"\",,2.5,\"x,y\",\"q\"\"r\"\n");
    EXPECT_EQ(stdoutOf(rows, {{u":colnames", u"yes"}, {u":separator", u";"}}), u"a;longname\n1;bb\n22;c\n");
    EXPECT_EQ(stdoutOf(rows, {{u":line", u""}}), u"       a = 1\nlongname = bb\n\n       a = 22\nlongname = c\n");
    EXPECT_EQ(stdoutOf(rows, {{u":column", u""}, {u":colnames", u"yes"}}),
              u"a   longname\n--  --------\n1   bb      \n22  c       \n");
    EXPECT_EQ(stdoutOf(u"select 1 as a, '<b>' as c;", {{u":html", u""}, {u":colnames", u"yes"}}),
              u"<TR><TH>a</TH>\n<TH>c</TH>\n</TR>\n<TR><TD>1</TD>\n<TD>&lt;b&gt;</TD>\n</TR>\n");
    EXPECT_EQ(stdoutOf(u"select null;\n.nullvalue NA\nselect null;\n.mode list\n.headers on\nselect 1 as x, 2 as y;",
                       {{u":nullvalue", u"-"}}),
              u"-\nNA\nx|y\n1|2\n");
}

TEST_F(SqliteBlocksTest, TableVariablesAreImportedFromTheirDataFiles) {
    const auto table = VarValue::table({std::vector<Cell>{Cell::text(u"name"), Cell::text(u"n")}, std::nullopt,
                                        std::vector<Cell>{Cell::text(u"a, b"), Cell::number(u"1")},
                                        std::vector<Cell>{Cell::text(u"say \"hi\""), Cell::number(u"2")}});
    EXPECT_EQ(stdoutOf(u".mode csv\n.import $data t\n.mode list\nselect n, name from t order by n;", {},
                       {{u"data", table}}),
              u"1|a, b\n2|say \"hi\"\n");
    EXPECT_TRUE(tmp.entries().empty());
}

TEST_F(SqliteBlocksTest, DatabaseFilesBelowTheBlocksFolder) {
    EXPECT_EQ(stdoutOf(u"create table t(x); insert into t values (5);", {{u":db", u"notes.db"}}), u"");
    EXPECT_TRUE(fs::exists(doc.file("notes.db")));
    EXPECT_EQ(stdoutOf(u"select x from t;", {{u":db", u"notes.db"}}), u"5\n");
    const BabelOutput readOnly = run(job(u"insert into t values (6);", {{u":db", u"notes.db"}, {u":readonly", u"yes"}}));
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_NE(readOnly.stderrText.find(u"readonly"), std::u16string::npos);
}

TEST_F(SqliteBlocksTest, ErrorsExtensionsAndLimits) {
    const BabelOutput failed = run(job(u"select x;\nselect 2;\n.tables\nselect 3;"));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.stdoutText, u"2\n3\n");
    EXPECT_EQ(failed.stderrText.substr(0, 46), u"Parse error near line 2: no such column: x\nErr");
    EXPECT_EQ(run(job(u"select x;\nselect 2;", {{u":bail", u""}})).stdoutText, u"");
    // Extension loading stays off.
    const BabelOutput extension = run(job(u"select load_extension('/nonexistent');"));
    EXPECT_EQ(extension.status, 1);
    EXPECT_NE(extension.stderrText.find(u"not authorized"), std::u16string::npos);

    const BabelJob endless =
        job(u"with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c;");
    try {
        run(endless, SqliteBlocks::Seconds(0.2));
        ADD_FAILURE() << "no time limit";
    } catch (const BabelRunner::Failure& failure) {
        EXPECT_STREQ(failure.what(), "The block took longer than 0.2 seconds and was stopped.");
    }
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(run(endless, SqliteBlocks::Seconds(30), stop.get_token()), Cancelled);
    BabelJob other = processJob(u"sqlite3");
    EXPECT_EQ(SqliteBlocks::run(other, doc.path(), SqliteBlocks::Seconds(1), {}), std::nullopt);
}

} // namespace
} // namespace quivane
